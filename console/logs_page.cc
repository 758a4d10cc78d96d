// The logs page: the end of the module's event log at start-up, then once a
// second whatever the file has gained. The log is only read, never parsed.

#include "logs_page.h"

#include "main_window.h"
#include "message_box.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

constexpr const char *kLogPath = "/etc/vrel/vrel.log";
constexpr off_t kTailSize = 500;
constexpr guint32 kRefreshPeriodMs = 1000;
constexpr int kTailPieceSize = 512;
constexpr int kRefreshPieceSize = 1024;

GtkWidget *log_text;
// Where reading the log ended: the text shows the bytes before it, except
// those the start-up passed over. It never decreases. Wide enough for a log
// of any size.
off_t log_size_seen;
guint32 log_timer_id;

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void arm_refresh_timer() {
    log_timer_id = gtk_timeout_add(kRefreshPeriodMs, log_refresh_timeout, nullptr);
}

// Reads one line, or as much of it as piece_size - 1 bytes hold; false at
// the end of the file. The piece is cleared first, so it ends in a NUL.
bool read_piece(FILE *log, char *piece, int piece_size) {
    std::memset(piece, 0, piece_size);
    return std::fgets(piece, piece_size, log) != nullptr;
}

// Appends the rest of the file to the text, a piece at a time, each up to
// its first NUL byte, and records where reading ended.
void append_to_end(FILE *log, int piece_size) {
    char piece[kRefreshPieceSize];
    while (read_piece(log, piece, piece_size)) {
        gtk_text_insert(GTK_TEXT(log_text), nullptr, nullptr, nullptr, piece,
                        static_cast<gint>(std::strlen(piece)));
    }
    off_t end = ftello(log);
    if (end > log_size_seen) {
        log_size_seen = end;
    }
}

}  // namespace

void create_logs_page(void) {
    GtkWidget *page = gtk_frame_new(nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(page), 10);

    GtkWidget *row = gtk_hbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(row), 1);
    gtk_container_add(GTK_CONTAINER(page), row);
    gtk_widget_show(row);

    log_text = gtk_text_new(nullptr, nullptr);
    gtk_text_set_editable(GTK_TEXT(log_text), FALSE);
    gtk_box_pack_start(GTK_BOX(row), log_text, TRUE, TRUE, 0);
    gtk_widget_show(log_text);

    GtkWidget *scrollbar = gtk_vscrollbar_new(GTK_TEXT(log_text)->vadj);
    gtk_box_pack_end(GTK_BOX(row), scrollbar, FALSE, FALSE, 0);
    gtk_widget_show(scrollbar);

    // The frame is placed by becoming page 1; shown then, as every widget here.
    gtk_notebook_append_page(GTK_NOTEBOOK(main_notebook), page, gtk_label_new("DORV Logs"));
    gtk_widget_show(page);
}

void log_load_initial(void) {
    struct stat status;
    if (stat(kLogPath, &status) != 0) {
        log_size_seen = 0;
        arm_refresh_timer();
        return;
    }
    File log(std::fopen(kLogPath, "r"));
    if (!log) {
        show_message("Error: Unable to open /etc/vrel/vrel.log.", 1);
        return;
    }
    off_t tail = status.st_size < kTailSize ? status.st_size : kTailSize;
    if (fseeko(log.get(), -tail, SEEK_END) != 0) {
        show_message("Error: fseek() failed with /etc/vrel/vrel.log", 1);
        return;
    }
    // The tail most likely begins inside a line: that line is passed over,
    // also when the tail is the whole file.
    char partial[kTailPieceSize];
    read_piece(log.get(), partial, kTailPieceSize);
    append_to_end(log.get(), kTailPieceSize);
    arm_refresh_timer();
}

gint log_refresh_timeout(gpointer) {
    struct stat status;
    if (stat(kLogPath, &status) != 0) {
        if (log_size_seen != 0) {
            show_message("Error: Truncated file: /etc/vrel/vrel.log.", 1);
            return FALSE;
        }
        arm_refresh_timer();
        return FALSE;
    }
    if (status.st_size > log_size_seen) {
        // A log removed or made unreadable since the stat: this pass is
        // skipped and the next one looks again.
        File log(std::fopen(kLogPath, "r"));
        if (log && fseeko(log.get(), log_size_seen, SEEK_SET) == 0) {
            append_to_end(log.get(), kRefreshPieceSize);
        }
    }
    arm_refresh_timer();
    return FALSE;
}
