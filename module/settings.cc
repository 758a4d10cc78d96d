// The check-block readers of vrel.conf and the settings record they fill.

#include "settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

vrel_settings vrel_conf;

namespace {

constexpr int line_size = 512;                // a line is read 511 bytes at a time
constexpr int token_length = VREL_MAX_TOKEN;  // longest word, method or block name

// Reads one line into line[line_size]; false at the end of the file or on a
// read error. The line ends at its first NUL and loses one trailing newline,
// then one trailing carriage return.
bool read_line(FILE *stream, char *line) {
    if (fgets(line, line_size, stream) == nullptr) {
        return false;
    }
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[--length] = '\0';
    }
    if (length > 0 && line[length - 1] == '\r') {
        line[--length] = '\0';
    }
    return true;
}

bool is_blank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// Letters of a block name are ASCII only, whatever the locale.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text after key at the start of line, past any white space; null when
// the line does not begin with key.
const char *value_after_key(const char *line, const char *key) {
    size_t key_length = strlen(key);
    if (strncmp(line, key, key_length) != 0) {
        return nullptr;
    }
    const char *value = line + key_length;
    while (is_blank(*value)) {
        ++value;
    }
    return value;
}

// "%128s": the first run of non-blank characters, at most 128 of them.
void scan_token(const char *text, char *token) {
    int length = 0;
    while (length < token_length && text[length] != '\0' && !is_blank(text[length])) {
        token[length] = text[length];
        ++length;
    }
    token[length] = '\0';
}

struct IntegerKey {
    const char *key;
    int vrel_settings::*field;
};

// A list block's entries: the key that adds one, and where they go.
struct ListKey {
    const char *key;
    int vrel_settings::*count;
    char *(vrel_settings::*entries)[VREL_MAX_ENTRIES];
};

void append_entry(const ListKey &list, const char *token) {
    int &count = vrel_conf.*list.count;
    if (token[0] == '\0' || count >= VREL_MAX_ENTRIES) {
        return;
    }
    char *copy = static_cast<char *>(calloc(strlen(token) + 1, 1));
    if (copy == nullptr) {
        return;
    }
    strcpy(copy, token);
    (vrel_conf.*list.entries)[count++] = copy;
}

template <size_t N>
int read_block(FILE *stream, const IntegerKey (&keys)[N], const ListKey *list = nullptr) {
    char line[line_size];
    while (read_line(stream, line)) {
        if (strcmp(line, "</CHECK>") == 0) {
            break;
        }
        for (const IntegerKey &key : keys) {
            if (const char *value = value_after_key(line, key.key)) {
                vrel_scan_integer(value, &(vrel_conf.*key.field));
            }
        }
        if (list == nullptr) {
            continue;
        }
        char token[token_length + 1] = "";
        if (const char *value = value_after_key(line, list->key)) {
            scan_token(value, token);
        }
        append_entry(*list, token);
    }
    return 0;
}

// The name of a block-open line, "<CHECK %128[a-zA-Z]>" as scanf reads it;
// false when the line opens no block.
bool block_name(const char *line, char *name) {
    const char *text = value_after_key(line, "<CHECK");
    if (text == nullptr) {
        return false;
    }
    int length = 0;
    while (length < token_length && is_ascii_letter(text[length])) {
        name[length] = text[length];
        ++length;
    }
    name[length] = '\0';
    return length > 0;
}

struct Block {
    const char *name;
    int (*reader)(FILE *);
};

const Block known_blocks[] = {
    {"Longurl", longurl_conf},         {"DotDot", dotdot_conf},
    {"LongHeaders", longheaders_conf}, {"ForbiddenWords", fwords_conf},
    {"Shellcodes", shellcodes_conf},   {"Printable", printable_conf},
    {"Method", method_conf},
};

}  // namespace

void vrel_scan_integer(const char *text, int *field) {
    char *end = nullptr;
    long value = strtol(text, &end, 0);
    if (end == text) {
        return;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    } else if (value < INT_MIN) {
        value = INT_MIN;
    }
    *field = static_cast<int>(value);
}

int longurl_conf(FILE *stream) {
    static const IntegerKey keys[] = {
        {"Enabled", &vrel_settings::longurl_enabled},
        {"MaxSizeUrl", &vrel_settings::max_size_url},
        {"MaxSizeGet", &vrel_settings::max_size_get},
        {"MaxSizePost", &vrel_settings::max_size_post},
    };
    return read_block(stream, keys);
}

int dotdot_conf(FILE *stream) {
    static const IntegerKey keys[] = {
        {"Enabled", &vrel_settings::dotdot_enabled},
        {"CheckUri", &vrel_settings::dotdot_check_uri},
        {"CheckGetArgs", &vrel_settings::dotdot_check_get_args},
        {"CheckPostArgs", &vrel_settings::dotdot_check_post_args},
        {"CheckHeaders", &vrel_settings::dotdot_check_headers},
    };
    return read_block(stream, keys);
}

int longheaders_conf(FILE *stream) {
    static const IntegerKey keys[] = {
        {"Enabled", &vrel_settings::longheaders_enabled},
        {"MaxSizeKey", &vrel_settings::max_size_key},
        {"MaxSizeValue", &vrel_settings::max_size_value},
    };
    return read_block(stream, keys);
}

int fwords_conf(FILE *stream) {
    static const IntegerKey keys[] = {
        {"Enabled", &vrel_settings::fwords_enabled},
        {"CheckUri", &vrel_settings::fwords_check_uri},
        {"CheckGetArgs", &vrel_settings::fwords_check_get_args},
        {"CheckPostArgs", &vrel_settings::fwords_check_post_args},
        {"CheckHeaders", &vrel_settings::fwords_check_headers},
    };
    static const ListKey words = {"Word", &vrel_settings::word_count, &vrel_settings::words};
    return read_block(stream, keys, &words);
}

int shellcodes_conf(FILE *stream) {
    static const IntegerKey keys[] = {
        {"Enabled", &vrel_settings::shellcodes_enabled},
        {"NopNumber", &vrel_settings::nop_number},
        {"CheckUri", &vrel_settings::shellcodes_check_uri},
        {"CheckGetArgs", &vrel_settings::shellcodes_check_get_args},
        {"CheckPostArgs", &vrel_settings::shellcodes_check_post_args},
        {"CheckHeaders", &vrel_settings::shellcodes_check_headers},
    };
    return read_block(stream, keys);
}

int printable_conf(FILE *stream) {
    static const IntegerKey keys[] = {
        {"Enabled", &vrel_settings::printable_enabled},
        {"CheckUri", &vrel_settings::printable_check_uri},
        {"CheckGetArgs", &vrel_settings::printable_check_get_args},
        {"CheckPostArgs", &vrel_settings::printable_check_post_args},
        {"CheckHeaders", &vrel_settings::printable_check_headers},
    };
    return read_block(stream, keys);
}

int method_conf(FILE *stream) {
    static const IntegerKey keys[] = {
        {"Enabled", &vrel_settings::method_enabled},
    };
    static const ListKey methods = {"Method", &vrel_settings::method_count,
                                    &vrel_settings::methods};
    return read_block(stream, keys, &methods);
}

void vrel_read_blocks(FILE *stream) {
    char line[line_size];
    char name[token_length + 1];
    while (read_line(stream, line)) {
        if (!block_name(line, name)) {
            continue;
        }
        for (const Block &block : known_blocks) {
            if (strcasecmp(name, block.name) == 0) {
                block.reader(stream);
                break;
            }
        }
    }
}
