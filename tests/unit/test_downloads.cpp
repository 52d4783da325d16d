// Downloads into a real folder: names made safe, nothing already there touched, and the user
// told through a notification server that records what it is asked.

#include "shell/host/downloads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch.h"
#include "shell/base/download_names.h"

namespace tressio::test {
namespace {

namespace fs = std::filesystem;
using shell::services::NotificationRequest;

// Separators and line breaks become underscores, leading dots and trailing dots and spaces are
// dropped, and a name with nothing left becomes "download". For "../../.bashrc" the slashes go
// first, giving ".._.._.bashrc", and without its leading dots that is "_.._.bashrc": one name,
// with no way out of the folder.
TEST(DownloadNames, AreFileNamesOfTheFolderItself) {
    struct Case {
        std::string suggested;
        std::string safe;
    };
    for (const Case& c : {Case{"report.csv", "report.csv"}, Case{"../../.bashrc", "_.._.bashrc"},
                          Case{"/etc/passwd", "_etc_passwd"}, Case{"..\\evil.exe", "_evil.exe"},
                          Case{".hidden", "hidden"}, Case{"...", "download"}, Case{"", "download"},
                          Case{"  ", "download"}, Case{"line\nbreak.txt", "line_break.txt"},
                          Case{"отчёт за день.csv", "отчёт за день.csv"}, Case{"name. ", "name"}}) {
        EXPECT_EQ(shell::safe_file_name(c.suggested), c.safe) << c.suggested;
    }
    const std::string long_name = shell::safe_file_name(std::string(300, 'a') + ".csv");
    // 304 bytes are cut to 255, and the cut is taken from the stem: 251 letters and the extension
    // remain.
    EXPECT_EQ(long_name.size(), 255u);
    EXPECT_TRUE(long_name.ends_with(".csv"));
    std::string cyrillic;
    for (int i = 0; i < 200; ++i)
        cyrillic += "ж";  // two bytes each: the cut may not split one
    const std::string cut = shell::safe_file_name(cyrillic);
    EXPECT_LE(cut.size(), 255u);
    // 400 bytes have to shrink to at most 255. As that is odd, a cut at the bare limit would leave
    // half a letter, while an even size means whole letters only.
    EXPECT_EQ(cut.size() % 2, 0u);
}

// Number 0 stands for the name as it is. The number goes before the last dot only, so
// "archive.tar.gz" splits into "archive.tar" and ".gz"; without a dot it goes at the end.
TEST(DownloadNames, AreNumberedBeforeTheExtension) {
    EXPECT_EQ(shell::numbered_file_name("report.csv", 0), "report.csv");
    EXPECT_EQ(shell::numbered_file_name("report.csv", 1), "report (1).csv");
    EXPECT_EQ(shell::numbered_file_name("README", 2), "README (2)");
    EXPECT_EQ(shell::numbered_file_name("archive.tar.gz", 1), "archive.tar (1).gz");
}

// A file that cannot be opened reads as empty text, so compare with text that is not empty to
// prove that a file is there.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DownloadNames, AFileAlreadyThereIsNeverTouched) {
    ScratchDir dir;
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // name is claimed.
    std::ofstream(dir / "report.csv") << "yesterday";
    std::ofstream(dir / "report (1).csv") << "the day before";
    Result<std::string> path = shell::claim_free_file(dir.path(), "report.csv");
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(*path, (dir / "report (2).csv").string());
    EXPECT_EQ(read(dir / "report.csv"), "yesterday");
    EXPECT_EQ(read(dir / "report (1).csv"), "the day before");
    // Claiming creates the file, empty, which keeps the name taken until the download fills it.
    EXPECT_EQ(fs::file_size(*path), 0u);
}

// Writes into lists owned by the test, through references, so those must outlive it. The test can
// then read what was shown and, through the stored events, play the user pressing a button.
class RecordingNotices final : public shell::services::NotificationPort {
public:
    explicit RecordingNotices(std::vector<NotificationRequest>& shown, shell::services::NotificationEvents& events)
        : m_shown(shown), m_events(events) {}
    void set_events(shell::services::NotificationEvents events) override { m_events = std::move(events); }
    void show(const NotificationRequest& request, Shown shown) override {
        m_shown.push_back(request);
        // Identifiers are handed out at once and count from 1 in the order of showing, so the
        // first notification of a test is number 1.
        shown(static_cast<std::uint32_t>(m_shown.size()));
    }
    void close(std::uint32_t) override {}

private:
    std::vector<NotificationRequest>& m_shown;
    shell::services::NotificationEvents& m_events;
};

class DownloadsFolder final : public shell::services::DesktopPort {
public:
    explicit DownloadsFolder(std::string folder) : m_folder(std::move(folder)) {}
    // Gives the same folder whichever directory is asked for, so downloads land in the scratch
    // directory.
    std::optional<std::string> base_directory(shell::services::BaseDirectory, std::string_view) override {
        return m_folder;
    }
    std::string shell_version() override { return {}; }
    std::optional<std::string> bundle_type() override { return std::nullopt; }

private:
    std::string m_folder;
};

// Both operations go into one list with a prefix, which keeps their order visible and starts no
// real program.
class RecordingOpener final : public shell::FileOpener {
public:
    void open_file(const std::string& path) override { calls.push_back("open:" + path); }
    void show_in_folder(const std::string& path) override { calls.push_back("show:" + path); }
    std::vector<std::string> calls;
};

class DownloadsTest : public testing::Test {
protected:
    // Builds the object under test around the recorders of this fixture. The folder is a parameter
    // because the tests need one that is missing, one that exists and one that cannot be made.
    shell::Downloads& downloads(const std::string& folder) {
        // Made first and kept as a member, because the Downloads object is given a reference to
        // it. Being declared before m_downloads, it is also destroyed after it.
        m_desktop = std::make_unique<DownloadsFolder>(folder);
        m_downloads = std::make_unique<shell::Downloads>(
            [this] { return std::make_unique<RecordingNotices>(shown, events); }, *m_desktop, opener, "Трессио",
            "ru.tressio.desktop", [this](const shell::DownloadReport& report) { reports.push_back(report); });
        return *m_downloads;
    }

    ScratchDir dir;
    std::vector<NotificationRequest> shown;
    shell::services::NotificationEvents events;
    RecordingOpener opener;
    std::vector<shell::DownloadReport> reports;

private:
    std::unique_ptr<DownloadsFolder> m_desktop;
    std::unique_ptr<shell::Downloads> m_downloads;
};

TEST_F(DownloadsTest, ASavedFileIsNamedInANotificationThatOpensIt) {
    const fs::path folder = dir / "Загрузки";  // not there yet
    shell::Downloads& saving = downloads(folder);
    // The 7 identifies this download; progress and ended must repeat it to be matched with the
    // path claimed here.
    Result<std::string> path = saving.destination({7, "report.csv"});
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(*path, (folder / "report.csv").string());
    saving.progress(7, 0.5);
    EXPECT_TRUE(shown.empty());  // a quick one is told once, when it is saved
    saving.ended({7, true, ""});

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Файл загружен");
    EXPECT_EQ(shown[0].body, "report.csv");
    ASSERT_EQ(shown[0].actions.size(), 2u);
    EXPECT_EQ(shown[0].actions[0].label, "Открыть");
    EXPECT_EQ(shown[0].actions[1].label, "Показать в папке");
    // Plays the user's clicks on notification 1, the second button before the first, so the order
    // of the calls below cannot come from the order of the buttons.
    events.action_invoked(1, shown[0].actions[1].id);
    events.action_invoked(1, shown[0].actions[0].id);
    events.action_invoked(99, shown[0].actions[0].id);  // no notification of ours
    // Two entries only: the click on the unknown number 99 must open nothing.
    EXPECT_EQ(opener.calls, (std::vector<std::string>{"show:" + *path, "open:" + *path}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].path, *path);
    EXPECT_TRUE(reports[0].error.empty());
}

TEST_F(DownloadsTest, ALongDownloadIsToldOnceWhenItHasBegun) {
    shell::Downloads& saving = downloads(dir.path());
    ASSERT_TRUE(saving.destination({1, "big.zip"}));
    saving.progress(1, 1.0);
    saving.progress(1, 4.0);
    saving.progress(1, 9.0);
    // Three reports of progress, yet one notification: the beginning is announced once and not
    // repeated.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Загрузка началась");
    EXPECT_EQ(shown[0].body, "big.zip");
}

TEST_F(DownloadsTest, AFailedDownloadSaysSoAndLeavesNoHalfFile) {
    // Occupies the name, so the download is given "report (1).csv". Clean-up must then remove that
    // file and leave this one alone.
    std::ofstream(dir / "report.csv") << "yesterday";
    shell::Downloads& saving = downloads(dir.path());
    Result<std::string> path = saving.destination({3, "report.csv"});
    ASSERT_TRUE(path);
    saving.ended({3, false, "the network is gone"});
    // destination() had already created the file, so a failed download has to delete it again.
    EXPECT_FALSE(fs::exists(*path));
    EXPECT_EQ(read(dir / "report.csv"), "yesterday");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Не удалось загрузить файл");
    // Names the file as it was numbered in the folder, not as it was suggested, followed by the
    // reason.
    EXPECT_EQ(shown[0].body, "report (1).csv: the network is gone");
    // No buttons, as there is no file left to open or show.
    EXPECT_TRUE(shown[0].actions.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error, "the network is gone");
}

TEST_F(DownloadsTest, AFolderThatCannotBeMadeIsTheReason) {
    // A regular file has the folder's name, so the folder can neither be created nor used.
    std::ofstream(dir / "Downloads") << "a file where the folder should be";
    shell::Downloads& saving = downloads(dir / "Downloads");
    Result<std::string> path = saving.destination({4, "report.csv"});
    ASSERT_FALSE(path);
    // The message has to contain the full path, so the user can see which folder is meant.
    EXPECT_NE(path.error().text.find((dir / "Downloads").string()), std::string::npos) << path.error().text;
    EXPECT_EQ(read(dir / "Downloads"), "a file where the folder should be");
}

}  // namespace
}  // namespace tressio::test
