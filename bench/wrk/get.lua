-- A typical page request from a browser: ten headers and a 59-byte query.
wrk.method = "GET"
wrk.path = "/index.html?id=48213&cat=books&sort=price_asc&page=3&lang=en-GB&ref=nav"
wrk.headers["Host"] = "localhost:8080"
wrk.headers["User-Agent"] =
    "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"
wrk.headers["Accept"] =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"
wrk.headers["Accept-Language"] = "en-GB,en;q=0.5"
wrk.headers["Accept-Encoding"] = "gzip, deflate"
wrk.headers["Referer"] = "http://localhost:8080/index.html?cat=books"
wrk.headers["Cookie"] = "session=7f3a9c2e41d84b6f; theme=light; consent=1"
wrk.headers["Connection"] = "keep-alive"
wrk.headers["Upgrade-Insecure-Requests"] = "1"
wrk.headers["Cache-Control"] = "max-age=0"
