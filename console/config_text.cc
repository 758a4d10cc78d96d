// The text of vrel.conf that "Save Configuration" writes: the record as
// seven check blocks.

#include "config_text.h"

namespace {

using vs = vrel_settings;

// Each block's text, byte for byte, with its "%d" filled from its fields
// in order. Each key is written from its own field, in the order of the
// file, which is not the record's. The list blocks go on with their lines.
struct BlockTemplate {
    const char *text;
    int vrel_settings::*fields[6];
    const char *list_key;
    const entry_list_fields list;
};

const BlockTemplate kBlocks[] = {
    {"<CHECK LongURL>\nEnabled %d\nMaxSizeUrl %d\r\nMaxSizeGet %d\nMaxSizePost %d\n</CHECK>\n\n",
     {&vs::longurl_enabled, &vs::max_size_url, &vs::max_size_get, &vs::max_size_post},
     nullptr,
     {}},
    {"<CHECK DotDot>\nEnabled %d\nCheckUri %d\nCheckHeaders %d\nCheckGetArgs %d\n"
     "CheckPostArgs %d\n</CHECK>\n\n",
     {&vs::dotdot_enabled, &vs::dotdot_check_uri, &vs::dotdot_check_headers,
      &vs::dotdot_check_get_args, &vs::dotdot_check_post_args},
     nullptr,
     {}},
    {"<CHECK LongHeaders>\nEnabled %d\nMaxSizeKey %d\nMaxSizeValue %d\n</CHECK>\n\n",
     {&vs::longheaders_enabled, &vs::max_size_key, &vs::max_size_value},
     nullptr,
     {}},
    {"<CHECK ForbiddenWords>\nEnabled %d\nCheckUri %d\nCheckHeaders %d\nCheckGetArgs %d\n"
     "CheckPostArgs %d\n",
     {&vs::fwords_enabled, &vs::fwords_check_uri, &vs::fwords_check_headers,
      &vs::fwords_check_get_args, &vs::fwords_check_post_args},
     "Word",
     {&vs::word_count, &vs::words}},
    {"<CHECK Shellcodes>\r\nEnabled %d\r\nCheckUri %d\r\nCheckHeaders %d\r\nCheckGetArgs %d\r\n"
     "CheckPostArgs %d\nNopNumber %d\n</CHECK>\n\n",
     {&vs::shellcodes_enabled, &vs::shellcodes_check_uri, &vs::shellcodes_check_headers,
      &vs::shellcodes_check_get_args, &vs::shellcodes_check_post_args, &vs::nop_number},
     nullptr,
     {}},
    {"<CHECK Printable>\nEnabled %d\nCheckUri %d\nCheckHeaders %d\nCheckGetArgs %d\n"
     "CheckPostArgs %d\n</CHECK>\n\n",
     {&vs::printable_enabled, &vs::printable_check_uri, &vs::printable_check_headers,
      &vs::printable_check_get_args, &vs::printable_check_post_args},
     nullptr,
     {}},
    {"<CHECK Method>\nEnabled %d\n",
     {&vs::method_enabled},
     "Method",
     {&vs::method_count, &vs::methods}},
};

void append_block(std::string &text, const BlockTemplate &block, const vrel_settings &settings) {
    int next_field = 0;
    for (const char *c = block.text; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 'd') {
            text += std::to_string(settings.*block.fields[next_field++]);
            ++c;
        } else {
            text += *c;
        }
    }
    if (block.list_key == nullptr) {
        return;
    }
    for (int i = 0; i < settings.*block.list.count; ++i) {
        text += block.list_key;
        text += ' ';
        text += (settings.*block.list.entries)[i];
        text += '\n';
    }
    text += "</CHECK>\n\n";
}

}  // namespace

std::string config_file_text(const vrel_settings &settings) {
    std::string text;
    for (const BlockTemplate &block : kBlocks) {
        append_block(text, block, settings);
    }
    return text;
}
