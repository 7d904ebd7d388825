// The drive combo box: item texts and pictures from the drive table, the chosen drive.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <sstream>

#include "TestSupport.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/DriveComboBox.h"

using platform::TDriveInfo;
using platform::TDriveKind;
using platform::TDriveComboBox;
using testsupport::Drive;

namespace {
// Makes the protected list-building step reachable, as the finder's selector does.
class Combo : public TDriveComboBox {
public:
    using TDriveComboBox::BuildList;
};

TDriveInfo Net(char letter, const std::string& host, const std::string& net) {
    TDriveInfo d = Drive(letter, host, "IGNORED", TDriveKind::Network);
    d.NetworkName = net;
    return d;
}
}  // namespace

TEST(DriveComboBox, ItemTextsByKind) {
    struct Case {
        TDriveInfo drive;
        const char* text;
    } cases[] = {
        {Drive('C', "/srv/c", "MYDISK"), "c: [MYDISK]"},
        {Drive('D', "/srv/d"), "d: []"},
        {Drive('A', "/media/a", "STICK", TDriveKind::Removable), "a:"},
        {Drive('R', "/media/cd", "HOLIDAY", TDriveKind::CdRom), "r: [HOLIDAY]"},
        {Drive('M', "/dev/shm", "RAM", TDriveKind::RamDisk), "m: [RAM]"},
        {Net('N', "/mnt/pics", "\\\\SRV\\PICS"), "n: \\\\SRV\\PICS"},
    };
    for (const auto& c : cases) EXPECT_EQ(TDriveComboBox::ItemText(c.drive), c.text) << c.text;
}

TEST(DriveComboBox, OnePicturePerKind) {
    std::vector<QImage> seen;
    for (TDriveKind k : {TDriveKind::Removable, TDriveKind::Fixed, TDriveKind::Network, TDriveKind::CdRom,
                        TDriveKind::RamDisk}) {
        QImage img = TDriveComboBox::KindIcon(k).pixmap(16, 16).toImage();
        ASSERT_EQ(img.size(), QSize(16, 16));
        for (const QImage& other : seen) EXPECT_NE(img, other);
        seen.push_back(img);
    }
}

TEST(DriveComboBox, ListsPresentDrivesStartsAtCurrentDriveAndFollowsPicks) {
    testsupport::TTempDir c, e, gone;
    platform::TDriveInfo missing = Drive('F', gone / "nothing");
    missing.Present = false;
    testsupport::TDriveMapping map({Drive('C', c.Path(), "CDISK"), Drive('E', e.Path(), "EDISK"), missing});
    testsupport::TWorkingDir cwd(e.Path());
    Combo combo;
    ASSERT_EQ(combo.count(), 3);  // c e z: a drive that is not there is not listed
    EXPECT_EQ(combo.itemText(0), "c: [CDISK]");
    EXPECT_EQ(combo.itemText(1), "e: [EDISK]");
    EXPECT_EQ(combo.itemText(2).left(2), "z:");
    EXPECT_EQ(combo.itemData(1, Qt::ToolTipRole).toString().toStdString(), e.Path());
    EXPECT_FALSE(combo.itemIcon(0).isNull());
    EXPECT_EQ(combo.SelectedDrive(), 'e');  // the current drive
    EXPECT_EQ(combo.currentIndex(), 1);

    // A pick by the user (here with the keyboard) sets the drive to search.
    QSignalSpy picked(&combo, &TDriveComboBox::DriveChanged);
    combo.setFocus();
    QTest::keyClick(&combo, Qt::Key_Up);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.SelectedDrive(), 'c');
    EXPECT_EQ(picked.count(), 1);

    // Rebuilding the list (a drive appeared) does not change the drive to search.
    testsupport::TDriveMapping more({Drive('C', c.Path(), "CDISK"), Drive('D', e.Path(), "NEW"),
                                    Drive('E', e.Path(), "EDISK")});
    combo.BuildList();
    EXPECT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.SelectedDrive(), 'c');
    EXPECT_EQ(picked.count(), 1);

    // Setting a drive that is not listed is refused.
    EXPECT_FALSE(combo.SetSelectedDrive('q'));
    EXPECT_TRUE(combo.SetSelectedDrive('D'));
    EXPECT_EQ(combo.SelectedDrive(), 'd');
}

// The installer's selector rebuilds its list on every drop-down: a drive whose folder has
// appeared since is listed, and the chosen drive stays chosen and shown.
TEST(DriveComboBox, RebuildOnDropDownKeepsTheChosenDrive) {
    testsupport::TTempDir c, e, later;
    const std::string disk = later / "disk";
    std::ostringstream err;
    testsupport::TDriveMapping keep({});
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDosDrives(
        "C=" + c.Path() + ";E=" + e.Path() + ";D=" + disk + ";A=" + later / "stick" + ",removable", err));
    testsupport::TWorkingDir cwd(c.Path());
    TDriveComboBox combo;
    QObject::connect(&combo, &TDriveComboBox::DropDown, &combo, &TDriveComboBox::RebuildKeepingDrive);
    ASSERT_TRUE(combo.SetSelectedDrive('e'));
    auto texts = [&] {
        std::vector<std::string> t;
        for (int i = 0; i < combo.count(); ++i) t.push_back(combo.itemText(i).toStdString());
        return t;
    };
    // A fixed drive whose folder is missing is not there; a removable one is a drive without
    // its disk, listed all the same.
    std::vector<std::string> before = texts();
    EXPECT_EQ(std::find(before.begin(), before.end(), "d: []"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "a:"), before.end());
    testsupport::MakeDirs(disk);
    combo.showPopup();
    combo.hidePopup();
    std::vector<std::string> now = texts();
    EXPECT_NE(std::find(now.begin(), now.end(), "d: []"), now.end());
    EXPECT_EQ(combo.SelectedDrive(), 'e');
    EXPECT_EQ(combo.currentText().toStdString().substr(0, 2), "e:");
}
