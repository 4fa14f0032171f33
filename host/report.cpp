// report.cpp - messages and the progress line.
#include "host/report.h"

#include <stdio.h>

#include "host/files.h"

namespace {

// A progress line is on the terminal: a message must not run into it.
bool line_shown = false;

// Borrowed from the caller, so the string must outlive the capture.
std::string *captured = nullptr;
bool printed = true;

void erase_line() {
    if (!line_shown) return;
    fputs("\r\033[K", stderr);
    line_shown = false;
}

} // namespace

void capture_reports(std::string *into, bool print) {
    captured = into;
    // A null `into` turns printing back on whatever `print` says, so ending a capture cannot leave
    // messages silenced.
    printed = print || into == nullptr;
}

void report(const std::string &message) {
    if (captured != nullptr) {
        // The separator goes before a message, so "a" and "b" give "a\nb".
        if (!captured->empty()) *captured += '\n';
        *captured += message;
    }
    if (!printed) return;
    erase_line();
    fprintf(stderr, "plumar: %s\n", message.c_str());
}

progress_line::progress_line(int total) : total_(total), active_(total > 1 && is_terminal(stderr)) {}

progress_line::~progress_line() { clear(); }

void progress_line::show(int number, const std::string &name) {
    if (!active_) return;
    // Without this, a shorter name would leave the tail of a longer one showing.
    erase_line();
    fprintf(stderr, "plumar: converting %d of %d: %s", number, total_, name.c_str());
    fflush(stderr);
    line_shown = true;
}

void progress_line::clear() {
    if (active_) erase_line();
}
