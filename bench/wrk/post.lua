-- A 64 KiB form, posted to the path of the URL given to wrk (/echo): words
-- of text in named fields, about one character in twenty percent-escaped,
-- nothing an attack would carry. The same body for every run: a fixed
-- sequence picks the words.
local size = 65536
local words = {"order", "delivery", "address", "north", "street", "garden",
               "comment", "please", "leave", "parcel", "behind", "blue",
               "door", "thanks", "weekend", "morning", "invoice", "company"}
local escapes = {"%2C", "%2E", "%21", "%3F", "%27", "%C3%A9", "%0D%0A", "%3A"}

local seed = 12345
local function next_index(count)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return math.floor(seed / 65536) % count + 1
end

local function form_body()
    local parts, length, count = {}, 0, 0
    local function add(text)
        parts[#parts + 1] = text
        length = length + #text
    end
    while length < size - 16 do
        if count % 20 == 0 then
            add((count > 0 and "&" or "") .. "field" .. math.floor(count / 20 + 1) .. "=")
        end
        count = count + 1
        add(words[next_index(#words)])
        add(next_index(10) <= 3 and escapes[next_index(#escapes)] or "+")
    end
    add(string.rep("x", size - length))
    return table.concat(parts)
end

wrk.method = "POST"
wrk.headers["Host"] = "localhost:8080"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = form_body()
