// norvale-picker's entry.
#pragma once

#include <memory>

#include "norvale/picker/result.h"
#include "norvale/picker/texts.h"
#include "norvale/gui/app.h"

namespace norvale::picker {

// Sizes and glyphs the dialog draws its texts with.
gui::FontBake picker_font_bake(const PickerTexts& texts);

std::unique_ptr<gui::App> create_app(gui::CreationContext& context, const PickerTexts& texts,
                                     SharedPickerResult result, bool default_remember);

// Parses the command line, runs the dialog, writes the result file. Returns the
// exit status.
int picker_main(int argc, char** argv);

}  // namespace norvale::picker
