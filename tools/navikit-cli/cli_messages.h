// Message boxes on the command line: every box the window would show is printed on standard error
// as "title: text", in the order shown.
#pragma once

#include "platform/ui/ui_test_driver.h"

#include <cstdio>

// Prints the boxes shown since the last call.
inline void PrintShownBoxes() {
    static size_t printed = 0;
    const auto &boxes = ui::test::ShownBoxes();
    if (boxes.size() < printed) printed = 0;
    for (; printed < boxes.size(); ++printed)
        if (boxes[printed].kind == ui::test::BoxKind::Message)
            std::fprintf(stderr, "%s: %s\n", boxes[printed].title.c_str(), boxes[printed].text.c_str());
}
