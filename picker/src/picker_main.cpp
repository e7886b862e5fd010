#include "norvale/picker/picker_main.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "norvale/common/io.h"
#include "norvale/picker/cjk_font.h"
#include "norvale/picker/command_line.h"
#include "norvale/picker/icon.h"
#include "norvale/picker/picker_app.h"

namespace norvale::picker {

gui::FontBake picker_font_bake(const PickerTexts& texts) {
  gui::FontBake bake;
  bake.sizes = {12, 13, 14, 22};
  bake.default_size = 13;
  for (std::string_view text :
       {texts.name_first, texts.name_second, texts.heading, texts.standard_title, texts.standard_description,
        texts.lite_title, texts.lite_description, texts.remember_label}) {
    bake.glyph_text.append(text);
  }
  bake.glyph_text.append("X");
  return bake;
}

std::unique_ptr<gui::App> create_app(gui::CreationContext& context, const PickerTexts& texts,
                                     SharedPickerResult result, bool default_remember) {
  install_cjk_font(context);
  return std::make_unique<PickerApp>(std::move(result), texts, default_remember);
}

int picker_main(int argc, char** argv) {
  std::variant<Args, ParseExit> parsed = parse_command_line(std::vector<std::string>(argv, argv + argc));
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    (void)write_all(STDOUT_FILENO, exit->standard_output);
    (void)write_all(STDERR_FILENO, exit->standard_error);
    return exit->status;
  }
  Args args = std::get<Args>(std::move(parsed));

  const PickerTexts& texts = choose_texts(args.locale);
  SharedPickerResult result = make_shared_result();

  gui::WindowOptions options;
  options.inner_width = kWindowWidth;
  options.inner_height = kInitialWindowHeight;
  options.resizable = false;
  options.transparent = true;
  options.decorated = false;
  options.centered = true;
  options.icon = picker_icon();
  options.fonts = picker_font_bake(texts);
  // A display that goes away is a failed run of the toolkit like any other,
  // but the window layer cannot come back from it: the run ends here.
  options.on_display_lost = [&args, result] {
    write_result_file(args.result_file, take_result(result));
    std::_Exit(0);
  };

  // A window that cannot be opened is not the picker's failure to report:
  // the result file then says that nothing was chosen.
  (void)gui::run("Norvale", std::move(options),
                 [&texts, slot = result, remember = args.default_remember](gui::CreationContext& context) {
                   return create_app(context, texts, slot, remember);
                 });

  write_result_file(args.result_file, take_result(result));
  return 0;
}

}  // namespace norvale::picker
