// The folder picker answered by the responder: what it lists, OK on a folder, refusal of a path that
// is not one, Cancel, the start folder's fallback; and the fatal box through its hook.
#include "gui/lcl/select_directory.h"

#include <filesystem>

#include "foundation/base/utf.h"
#include "gui/lcl/dialogs.h"
#include "lcl_fixture.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

// Each test works on a fresh temporary tree with plain, nested, hidden and linked folders and one
// file. The table test answers SelectDirectory through a responder and compares the result, the
// chosen path and the questions asked. The browsing test uses the picker form directly, moving
// with ShowFolder and OpenEntry and reading the state back through Info. The fatal box is caught
// by a hook in place of a window.
class SelectDirectoryTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    root = zp::test::MakeTempDir("picker");
    // Folder b is made before a, yet the picker is expected to list them sorted.
    for (const char* d : {"b", "a", ".hidden", "a/inner"}) std::filesystem::create_directories(root / d);
    FILE* f = std::fopen((root / "file.txt").c_str(), "w");
    if (f) std::fclose(f);
    std::filesystem::create_directory_symlink(root / "a", root / "link");
  }
  void TearDown() override {
    SetSelectDirectoryResponder(nullptr);
    // Deletes the symbolic link itself and does not follow it into its target.
    std::filesystem::remove_all(root);
    FormsTest::TearDown();
  }
  UnicodeString Root() const { return U(root.string()); }
  std::filesystem::path root;
};

TEST_F(SelectDirectoryTest, AnswersAsTheResponderSays) {
  struct Case {
    const char* Name;
    std::vector<TSelectDirectoryAnswer> Answers;  // one per question
    bool Result;
    UnicodeString Chosen;  // relative to the root; "-" leaves the output alone
    size_t Questions;
  };
  const Case cases[] = {
      {"OK on the start folder", {{u"OK", u""}}, true, u"", 1},
      {"a typed sub-folder, trailing slash dropped", {{u"OK", u"/a/inner/"}}, true, u"/a/inner", 1},
      {"Cancel", {{u"Cancel", u"/a"}}, false, u"-", 1},
      {"an unknown button is Cancel", {{u"Maybe", u""}}, false, u"-", 1},
      {"a missing folder is refused, then cancelled", {{u"OK", u"/nope"}, {u"Cancel", u""}}, false, u"-", 2},
      {"a file is refused, then a folder taken", {{u"OK", u"/file.txt"}, {u"OK", u"/b"}}, true, u"/b", 2},
  };
  for (const Case& c : cases) {
    std::vector<TSelectDirectoryInfo> seen;
    SetSelectDirectoryResponder([&](const TSelectDirectoryInfo& info) {
      seen.push_back(info);
      // Questions beyond the list repeat the last answer, so a surplus one shows up in the count
      // below instead of reading past the end.
      TSelectDirectoryAnswer a = c.Answers[std::min(seen.size(), c.Answers.size()) - 1];
      // An empty path stays empty and stands for the start folder; "/b" becomes the root followed
      // by /b.
      if (!a.Path.empty()) a.Path = Root() + a.Path;
      return a;
    });
    UnicodeString out = u"untouched";
    EXPECT_EQ(SelectDirectory(u"Where are the songs?", Root(), out), c.Result) << c.Name;
    // On Cancel the output must keep its old value, even when a path came with the answer.
    EXPECT_EQ(out, c.Chosen == u"-" ? UnicodeString(u"untouched") : Root() + c.Chosen) << c.Name;
    ASSERT_EQ(seen.size(), c.Questions) << c.Name;
    EXPECT_EQ(seen[0].Title, u"Where are the songs?");
    EXPECT_EQ(seen[0].Folder, Root());
    EXPECT_EQ(seen[0].SubFolders, (std::vector<UnicodeString>{u"a", u"b", u"link"}))
        << "sorted, hidden folders and files left out, links to folders kept";
    EXPECT_TRUE(seen[0].Error.empty());
    if (c.Questions == 2) {
      // The error quotes the path as it was answered, with the root in front.
      const UnicodeString typed = Root() + c.Answers[0].Path;
      EXPECT_EQ(seen[1].Error, u"No such folder: " + typed) << c.Name;
    }
  }
  EXPECT_TRUE(Application().Forms().empty()) << "the picker is freed";
}

TEST_F(SelectDirectoryTest, BrowsesAndFallsBackToHome) {
  TSelectDirectoryForm* form = CreateForm<TSelectDirectoryForm>();
  form->Setup(u"t", Root() + u"/missing");
  // Needs HOME to be set. Trailing slashes are cut for the comparison, but a home of "/" keeps its
  // only character.
  UnicodeString home = U(std::getenv("HOME"));
  while (home.size() > 1 && home.back() == u'/') home.pop_back();
  EXPECT_EQ(form->Info().Folder, home) << "a start folder that does not exist gives the home folder";
  ASSERT_TRUE(form->ShowFolder(Root() + u"/a"));
  // The parent entry takes index 0, which puts "inner" at 1.
  ASSERT_EQ(form->lstFolders->GetItems()->GetItem(0), u"..");
  form->OpenEntry(1);  // "inner"
  EXPECT_EQ(form->Info().Folder, Root() + u"/a/inner");
  EXPECT_EQ(form->edtPath->GetText(), Root() + u"/a/inner");
  // Each call opens "..": from a/inner to a, then from a to the root of the tree.
  form->OpenEntry(0);
  form->OpenEntry(0);
  EXPECT_EQ(form->Info().Folder, Root());
  form->OpenEntry(99);
  EXPECT_EQ(form->Info().Folder, Root()) << "an index past the list changes nothing";
  EXPECT_FALSE(form->ShowFolder(u"relative/path"));
  ASSERT_TRUE(form->ShowFolder(u"/"));
  EXPECT_NE(form->lstFolders->GetItems()->GetItem(0), u"..") << "the root has no parent entry";
  form->Free();
}

TEST_F(SelectDirectoryTest, FatalBoxLogsAndGoesThroughItsHook) {
  zp::test::TLogCapture log(u"Fatal: ");
  std::vector<UnicodeString> shown;
  // The hook's return value becomes the result of ShowFatalMessageBox.
  SetFatalMessageBoxHook([&](const UnicodeString& title, const UnicodeString& message) {
    shown.push_back(title + u"|" + message);
    return true;
  });
  EXPECT_TRUE(ShowFatalMessageBox(u"Zelto.Player", u"The main window could not be created."));
  // The hook refers to the local vector, so it must be gone before the test returns.
  SetFatalMessageBoxHook(nullptr);
  EXPECT_EQ(shown, (std::vector<UnicodeString>{u"Zelto.Player|The main window could not be created."}));
  EXPECT_TRUE(log.Contains(u"Fatal: Zelto.Player: The main window could not be created."));
}

}  // namespace
}  // namespace zp::lcl::test
