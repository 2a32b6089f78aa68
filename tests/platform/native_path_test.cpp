#include "platform/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

TEST(NativePath, TurnsBackslashesIntoSlashes) {
  EXPECT_EQ(NativePath(R"(\opt\camera.sdPlugin\en.json)").string(), "/opt/camera.sdPlugin/en.json");
  EXPECT_EQ(NativePath("/already/native").string(), "/already/native");
  EXPECT_EQ(NativePath("").string(), "");
}

TEST(ExecutablePath, NamesTheRunningProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
  EXPECT_EQ(access(path.c_str(), X_OK), 0);
}
