# The two addresses of the block page, fixed when the module is built:
#   cmake -DVELDGARD_BLOCK_PAGE_LINK=https://www.example.org/ \
#         -DVELDGARD_BLOCK_PAGE_LOGO=http://www.example.org:8080/dorv/logo.php
# The defaults lie under the reserved domain "example", so that no visitor's
# browser tells a third party the protected server's name until the
# administrator names a host of their own.
set(VELDGARD_BLOCK_PAGE_LINK "http://veldgard.example/" CACHE STRING
    "Web address that the block page's logo links to")
set(VELDGARD_BLOCK_PAGE_LOGO "http://veldgard.example:8080/dorv/logo.php" CACHE STRING
    "Web address of the block page's logo image; the page appends ?site=<server name>")

# Both go into HTML attributes as they stand.
foreach(setting VELDGARD_BLOCK_PAGE_LINK VELDGARD_BLOCK_PAGE_LOGO)
    if(NOT "${${setting}}" MATCHES "^https?://[^/?#]"
       OR "${${setting}}" MATCHES "[\"<>\\\\ \t\r\n]")
        message(FATAL_ERROR "${setting} must be an absolute http or https address "
                            "without blanks, quotes, angle brackets or backslashes: "
                            "\"${${setting}}\"")
    endif()
endforeach()
if(NOT VELDGARD_BLOCK_PAGE_LOGO MATCHES "^https?://[^/?#:]+:8080/dorv/logo\\.php$")
    message(FATAL_ERROR "VELDGARD_BLOCK_PAGE_LOGO must name port 8080 and the path "
                        "/dorv/logo.php: \"${VELDGARD_BLOCK_PAGE_LOGO}\"")
endif()

set_property(SOURCE block_page.cc APPEND PROPERTY COMPILE_DEFINITIONS
    "VREL_BLOCK_PAGE_LINK=\"${VELDGARD_BLOCK_PAGE_LINK}\""
    "VREL_BLOCK_PAGE_LOGO=\"${VELDGARD_BLOCK_PAGE_LOGO}\"")
