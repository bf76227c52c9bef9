#include "content/contained_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_folder.hpp"

namespace sorvel::content {
namespace {

namespace fs = std::filesystem;
using sorvel::test::TempFolder;
using sorvel::test::writeFile;

// root/web holds the served files; root/web2 and root/secret.txt lie outside.
class ContainedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(web() / "sub");
    fs::create_directories(temp_ / "web2");
    writeFile(web() / "index.html", "<p>hi</p>");
    writeFile(web() / "sub" / "empty.txt", "");
    writeFile(temp_ / "secret.txt", "outside");
    writeFile(temp_ / "web2" / "secret.txt", "sibling");
    fs::create_symlink(temp_ / "secret.txt", web() / "link-out.txt");
    fs::create_symlink(temp_ / "web2", web() / "sibling-folder");
    fs::create_symlink(web() / "index.html", web() / "link-in.html");
    fs::create_symlink("../index.html", web() / "sub" / "relative-in.html");
  }
  fs::path web() const { return temp_ / "web"; }
  std::optional<std::string> read(const fs::path& file) const {
    return readFileInside(web().string(), file.string());
  }

  TempFolder temp_;
};

TEST_F(ContainedFile, ServesRegularFilesAndLinksThatStayInside) {
  EXPECT_EQ(read(web() / "index.html"), "<p>hi</p>");
  EXPECT_EQ(read(web() / "sub" / "empty.txt"), "");
  EXPECT_EQ(read(web() / "link-in.html"), "<p>hi</p>");
  EXPECT_EQ(read(web() / "sub" / "relative-in.html"), "<p>hi</p>");
}

TEST_F(ContainedFile, RefusesWhatIsNotAFileInside) {
  // A pipe must neither be served nor block the reader.
  ASSERT_EQ(::mkfifo((web() / "pipe").c_str(), 0600), 0);
  for (const fs::path& file : {web() / "link-out.txt", web() / "sibling-folder" / "secret.txt",
                               temp_ / "secret.txt", temp_ / "web2" / "secret.txt", web() / "sub",
                               web() / "missing.txt", web(), web() / "pipe"}) {
    EXPECT_EQ(read(file), std::nullopt) << file;
  }
}

TEST_F(ContainedFile, RootReachedThroughALinkStillServesItsOwnFiles) {
  fs::create_symlink(web(), temp_ / "web-link");
  EXPECT_EQ(
      readFileInside((temp_ / "web-link").string(), (temp_ / "web-link" / "index.html").string()),
      "<p>hi</p>");
  EXPECT_EQ(readFileInside((temp_ / "web-link").string(), (temp_ / "secret.txt").string()),
            std::nullopt);
}

TEST_F(ContainedFile, MissingRootServesNothing) {
  EXPECT_EQ(
      readFileInside((temp_ / "nowhere").string(), (temp_ / "nowhere" / "index.html").string()),
      std::nullopt);
}

TEST_F(ContainedFile, ReadsLargeFilesWhole) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  writeFile(web() / "big.bin", big);
  EXPECT_EQ(read(web() / "big.bin"), big);
}

}  // namespace
}  // namespace sorvel::content
