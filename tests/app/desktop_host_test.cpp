// The desktop host without a display: the icon search, the controller window's
// texts, the companion's call contract (through a stand-in library) and the
// rule for links that leave the desk window.
#include "app/desktop/desktop_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

#include "app/desktop/link_policy.h"
#include "app/launcher.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

using testing::TempDir;

TEST(FindAppIcon, SearchOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string expected;  // relative to the folder; "" for none
  };
  const Case kCases[] = {
      {"nothing", {}, ""},
      {"ui app-icon.ico first",
       {"ui/app-icon.ico", "b.ico", "ui/a.ico", "ui/app-icon.png"},
       "ui/app-icon.ico"},
      {"icon beside the executable before ui", {"zz.ico", "ui/a.ico"}, "zz.ico"},
      {"first by name beside the executable", {"b.ico", "a.ico"}, "a.ico"},
      {"ui icon", {"ui/other.ico", "ui/app-icon.png"}, "ui/other.ico"},
      {"png last", {"ui/app-icon.png", "ui/notes.txt", "icon.png"}, "ui/app-icon.png"},
      {"a folder named like an icon is skipped",
       {"dir.ico/x", "ui/app-icon.png"},
       "ui/app-icon.png"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    for (const auto& file : c.files) testing::WriteFile(folder / file, "icon");
    EXPECT_EQ(FindAppIcon(folder.folder()), c.expected.empty() ? "" : folder.folder() + c.expected);
  }
}

TEST(ControllerWindow, Texts) {
  EXPECT_EQ(ControllerWindowTitle(kApplicationTitle),
            "Zanovi Stay: Hotel & Lodge \u2014 Front Desk, Reservations & Guest Folio Suite "
            "\u2014 Engine Running");
  EXPECT_EQ(ControllerMessage("Desk", "http://127.0.0.1:19024/"),
            "Desk local database engine is active at http://127.0.0.1:19024/\r\n"
            "Keep this window open while working, or install the WebKitGTK package "
            "libwebkit2gtk-4.1-0 for native single-window mode.");
}

// The stand-in companion writes its arguments to a file and returns a chosen result.
class WebViewContract : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ZANOVI_FAKE_WEBVIEW_LOG", (folder_ / "call.txt").c_str(), 1); }
  void TearDown() override {
    unsetenv("ZANOVI_FAKE_WEBVIEW_LOG");
    unsetenv("ZANOVI_FAKE_WEBVIEW_RESULT");
  }
  std::vector<std::string> CallLines() {
    std::istringstream text(testing::ReadFile(folder_ / "call.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  TempDir folder_;
};

TEST_F(WebViewContract, PassesArgumentsInOrderAndUnloadsAfterTheCall) {
  const int result = RunWebViewLibrary(ZANOVI_FAKE_WEBVIEW, "Desk \u2014 title",
                                       "http://127.0.0.1:19023/", 1380, 860, "/opt/zanovi/", "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(CallLines(), (std::vector<std::string>{"Desk \u2014 title", "http://127.0.0.1:19023/",
                                                   "1380", "860", "/opt/zanovi/", ""}));
  // Unloaded once the call returned.
  EXPECT_EQ(dlopen(ZANOVI_FAKE_WEBVIEW, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(WebViewContract, ResultIsPassedThrough) {
  for (const char* value : {"0", "1", "7", "-3"}) {
    SCOPED_TRACE(value);
    setenv("ZANOVI_FAKE_WEBVIEW_RESULT", value, 1);
    EXPECT_EQ(RunWebViewLibrary(ZANOVI_FAKE_WEBVIEW, "t", "u", 1, 2, "f/", "i.ico"),
              std::stoi(value));
  }
}

TEST_F(WebViewContract, UnloadableLibraryOrMissingEntryPointDoesNotRun) {
  testing::WriteFile(folder_ / "zanovi_webview.so", "not a library");
  EXPECT_EQ(RunWebViewLibrary((folder_ / "zanovi_webview.so").string(), "t", "u", 1, 2, "f/", ""),
            -1);
  // A real library without the entry point.
  EXPECT_EQ(RunWebViewLibrary("libm.so.6", "t", "u", 1, 2, "f/", ""), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "call.txt"));
}

TEST(RouteLink, OwnPagesStayOtherSitesGoToTheBrowser) {
  const std::string own = "http://127.0.0.1:19023/";
  struct Case {
    const char* target;
    LinkRoute expected;
  };
  const Case kCases[] = {
      {"http://127.0.0.1:19023/", LinkRoute::kInside},
      {"http://127.0.0.1:19023/api/zanovi/backup/download?id=1#x", LinkRoute::kInside},
      {"HTTP://127.0.0.1:19023", LinkRoute::kInside},
      {"about:blank", LinkRoute::kInside},
      {"data:text/html,hi", LinkRoute::kInside},
      {"blob:http://127.0.0.1:19023/5e1d", LinkRoute::kInside},
      {"https://paystack.com/pay/abc", LinkRoute::kBrowser},
      {"http://127.0.0.1:8080/", LinkRoute::kBrowser},      // another program on this machine
      {"https://127.0.0.1:19023/", LinkRoute::kBrowser},    // another scheme
      {"http://192.168.1.20:19023/", LinkRoute::kBrowser},  // the phone link on the LAN
      {"http://127.0.0.1:19023@evil.example/", LinkRoute::kBrowser},
      {"mailto:reservations@example.com", LinkRoute::kBrowser},
      {"tel:+254700000000", LinkRoute::kBrowser},
      {"file:///etc/passwd", LinkRoute::kBlocked},
      {"javascript:alert(1)", LinkRoute::kBlocked},
      {"ms-settings:printers", LinkRoute::kBlocked},
      {"", LinkRoute::kBlocked},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(RouteLink(own, c.target), c.expected);
  }
  EXPECT_EQ(RouteLink("http://127.0.0.1/", "http://127.0.0.1:80/x"), LinkRoute::kInside);
  EXPECT_EQ(RouteLink("http://[::1]:19023/", "http://[::1]:19023/x"), LinkRoute::kInside);
}

}  // namespace
}  // namespace zanovi
