// The project-file reader: any bytes are either refused with a message or applied to a real
// control panel; what the panel then writes reads back to the same values.
// Seeds: fuzz/seeds/project (real projects, deep nesting, long members). Inputs may be up to
// 1.2 MB unless -max_len is given, so the nesting and member limits are within reach.

#include <QApplication>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/user_error.h"
#include "ui/project_file.h"
#include "ui/sidebar_ui.h"

namespace {

QApplication* app = nullptr;
veltrano::SidebarUI* theoretical_panel = nullptr;
veltrano::SidebarUI* experimental_panel = nullptr;

}  // namespace

// Fontconfig keeps its font cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // libFuzzer reads its flags after this call, so a default length limit can be added here.
  static std::vector<char*> args(*argv, *argv + *argc);
  static char max_len[] = "-max_len=1200000";
  if (std::none_of(args.begin(), args.end(),
                   [](const char* a) { return std::string_view(a).starts_with("-max_len="); })) {
    args.insert(args.begin() + 1, max_len);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app = new QApplication(*argc, *argv);
  theoretical_panel = new veltrano::SidebarUI(nullptr, "theoretical");
  experimental_panel = new veltrano::SidebarUI(nullptr, "experimental");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json project;
  try {
    project = veltrano::parse_project(bytes);
  } catch (const veltrano::UserError&) {
    return 0;
  }
  for (veltrano::SidebarUI* s : {theoretical_panel, experimental_panel}) {
    veltrano::apply_project(project, s->controls());
    const auto written = veltrano::collect_project(s->controls(), s->mode);
    const std::string text = veltrano::format_project(written);
    for (unsigned char ch : text)
      if (ch >= 128) std::abort();  // the file is ASCII only
    // Applying what was written changes nothing (the parameter block included: the writer's
    // closing line feed is taken off again).
    veltrano::apply_project(veltrano::parse_project(text), s->controls());
    const auto again = veltrano::collect_project(s->controls(), s->mode);
    if (again != written) {
      std::fprintf(stderr, "%s\n%s\n", written.dump().c_str(), again.dump().c_str());
      std::abort();
    }
  }
  return 0;
}
