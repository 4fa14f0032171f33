// frame.cpp - the module-wide line counters and the set-up every converter runs.
#include "frame/frame.h"

#include <string.h>

line_counters line_state; // zero when the module is loaded

bool common_setup(conv_context *ctx, FILE *in) {
    line_state = line_counters{};
    if (init_format(in, &ctx->attr, &ctx->para, ctx->tab_marks) == REFUSED) return false;
    // Whatever the kernel left in the tab marks is discarded: the marks are
    // the document's, set only by its ruler lines.
    memset(ctx->tab_marks, 0, sizeof ctx->tab_marks);
    ctx->char_table = ASC2INT;
    return true;
}
