#include "support/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

}  // namespace

TEST(PathLastComponent, Table) {
  const TextCase cases[] = {
      {R"(dir\file.txt)", "file.txt"},
      {R"(dir\sub\)", "sub"},
      {R"(C:\)", R"(C:\)"},
      {R"(\)", R"(\)"},
      {"a/b/", "b"},
      {"name", "name"},
      {"", ""},
      {"/", "/"},
      {"///", "/"},
      {R"(a/b\c)", "c"},  // only backslashes count once there is one
      {R"(a\b/c)", "b/c"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(PathLastComponent(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(PathExtension, Table) {
  const TextCase cases[] = {
      {"x.sdPlugin", ".sdPlugin"},
      {"archive.tar.gz", ".gz"},
      {"file.", ""},
      {R"(dir.d\file)", ""},
      {".hidden", ".hidden"},
      {R"(C:\Plugins\camera.sdPlugin\)", ".sdPlugin"},
      {"/opt/camera.sdPlugin/keycam", ""},
      {"noext", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(PathExtension(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(PathParent, Table) {
  const TextCase cases[] = {
      {R"(C:\a\b)", R"(C:\a)"},
      {R"(C:\a\b\)", R"(C:\a)"},
      {R"(C:\a)", R"(C:\)"},
      {R"(C:\)", R"(C:\)"},
      {"C:/a", R"(C:\)"},
      {R"(a\b)", "a"},
      {"a", ""},
      {"/usr/x", "/usr"},
      {"/usr", "/"},
      {"/", "/"},
      {R"(\a)", ""},
      {R"(\\server\share\dir)", R"(\\server\share)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {"C:", "C:/"},
      {"", ""},
      {"/usr//x", "/usr"},
      {"C:/", "C:/"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(PathParent(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(PathIsShareRoot, Table) {
  const struct {
    const char* input;
    bool expected;
  } cases[] = {
      {R"(\\server)", true},
      {R"(\\server\share\)", false},
      {"//host/share", true},
      {R"(\\)", true},
      {R"(\\server\share)", true},
      {"", false},
      {R"(\server)", false},
      {"/usr", false},
      {"//host/share/dir", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathIsShareRoot(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(PathJoin, Table) {
  const struct {
    const char* folder;
    const char* component;
    const char* expected;
  } cases[] = {
      {R"(C:\dir)", "en.json", R"(C:\dir\en.json)"},
      {R"(C:\dir\)", R"(\en.json)", R"(C:\dir\en.json)"},
      {"C:/dir", "en.json", R"(C:\dir\en.json)"},
      {R"(C:\dir)", "/en.json", R"(C:\dir\en.json)"},
      {"x", "", R"(x\)"},
      {"", "a/b", "a/b"},
      {"/opt/camera.sdPlugin", "en.json", R"(\opt\camera.sdPlugin\en.json)"},
      {"dir/", "sub/file", R"(dir\sub\file)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathJoin(c.folder, c.component), c.expected) << "folder: " << c.folder << ", component: " << c.component;
  }
}

TEST(PluginFolderFromExecutable, FindsTheNearestPluginFolder) {
  const TextCase cases[] = {
      {R"(C:\Users\me\Plugins\camera.sdPlugin\plugin.exe)", R"(C:\Users\me\Plugins\camera.sdPlugin)"},
      {R"(C:\Plugins\camera.sdPlugin\bin\x64\plugin.exe)", R"(C:\Plugins\camera.sdPlugin)"},
      {R"(C:\outer.sdPlugin\inner.sdPlugin\plugin.exe)", R"(C:\outer.sdPlugin\inner.sdPlugin)"},
      {"/home/me/camera.sdPlugin/keycam", "/home/me/camera.sdPlugin"},
      {R"(\\server\share\camera.sdPlugin\plugin.exe)", R"(\\server\share\camera.sdPlugin)"},
      // The extension is compared exactly.
      {R"(C:\Plugins\camera.sdplugin\plugin.exe)", ""},
      {R"(C:\Plugins\camera.sdPlugin.old\plugin.exe)", ""},
      {R"(C:\Program Files\keycam\plugin.exe)", ""},
      {"/usr/local/bin/keycam", ""},
      {"keycam", ""},
      {"", ""},
      {R"(C:\camera.sdPlugin\plugin.exe)", R"(C:\camera.sdPlugin)"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(PluginFolderFromExecutable(c.input), c.expected) << "executable: " << c.input;
  }
}
