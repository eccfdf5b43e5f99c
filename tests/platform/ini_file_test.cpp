/*
 * Checks reading and writing of a settings file against its exact bytes. The fixture points the
 * settings folder, which is shared by the whole process, at a temporary directory; a test then
 * writes raw text there, works on it through IniFile and compares either the values returned or
 * the file's full contents. The folder has to be set before an IniFile is made from a bare file
 * name.
 */
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/screen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

class Profile : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        setSettingsFolder(tmp_.path());
    }
    // The folder setting outlives the fixture, so it is reset before tmp_ removes the directory it
    // names.
    void TearDown() override { setSettingsFolder({}); }

    QString path() const { return tmp_.filePath("Pictavo.Ini"); }
    void write(const QByteArray& text) const
    {
        QFile f(path());
        // A failed fatal assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray read() const
    {
        QFile f(path());
        // A missing file and an empty one both come back as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp_;
};

} // namespace

TEST_F(Profile, ReadsValuesAsTheLoadsExpect)
{
    // The Other section comes first with its own ThumbSizew, so a lookup that ignored sections
    // would return 99 instead of 48.
    write("; settings\n"
          "[Other]\nThumbSizew=99\n"
          "[main]\n"
          "thumbsizew = 0x30\n"
          "ThumbSizeh=abc\n"
          "Directory=\n"
          "Plain=  /some dir  \n"
          "Negative=-5\n"
          "Partial=12px\n"
          "Upper=0X1A\n"
          "TwoPrefixes=0x0x30\n"
          "SpacedHex=0x 30\n");
    const IniFile ini("Pictavo.Ini");
    EXPECT_EQ(ini.path(), path());
    // 0x30 is 3 * 16 = 48. The section and key are spelt in another case in the file, so both must
    // match without regard to case.
    EXPECT_EQ(ini.ReadInteger("Main", "ThumbSizew", 40), 48);
    EXPECT_EQ(ini.ReadInteger("Main", "ThumbSizeh", 40), 40);
    EXPECT_EQ(ini.ReadInteger("Main", "Missing", 40), 40);
    EXPECT_EQ(ini.ReadInteger("Main", "Negative", 40), -5);
    // The whole value has to be a number: 12px gives the default 40, not 12.
    EXPECT_EQ(ini.ReadInteger("Main", "Partial", 40), 40);
    // The prefix may be upper case too: 0X1A is 16 + 10 = 26.
    EXPECT_EQ(ini.ReadInteger("MAIN", "upper", 0), 26);
    EXPECT_EQ(ini.ReadInteger("Main", "TwoPrefixes", 40), 40);
    EXPECT_EQ(ini.ReadInteger("Main", "SpacedHex", 40), 40);
    EXPECT_EQ(ini.ReadInteger("Nowhere", "ThumbSizew", 7), 7);
    // A key that is present but empty returns the empty value; the default is for missing keys.
    EXPECT_EQ(ini.ReadString("Main", "Directory", "/start"), "");
    EXPECT_EQ(ini.ReadString("Main", "Missing", "/start"), "/start");
    EXPECT_EQ(ini.ReadString("Main", "Plain", ""), "/some dir");
    EXPECT_EQ(ini.ReadInteger("Other", "ThumbSizew", 0), 99);
}

TEST_F(Profile, NoFileGivesTheDefaults)
{
    const IniFile ini("Pictavo.Ini");
    EXPECT_EQ(ini.ReadInteger("Main", "ThumbSizew", 40), 40);
    EXPECT_EQ(ini.ReadString("Main", "Directory", "/start"), "/start");
}

TEST_F(Profile, WriteUpdatesInPlaceAndKeepsEveryOtherLine)
{
    write("; keep me\n"
          "[Main]\n"
          "ThumbSizew=40\n"
          "; between\n"
          "DIRECTORY=/old\n"
          "\n"
          "[Other]\n"
          "Key=value\n");
    IniFile ini("Pictavo.Ini");
    // Matching ignores case, but an updated line keeps the key as the file spells it: ThumbSizew
    // and DIRECTORY stay as they are.
    ini.WriteInteger("main", "thumbsizew", 64);
    ini.WriteString("Main", "Directory", "/new dir");
    // A new key goes after the last filled line of its section, ahead of the blank line that
    // separates it from Other.
    ini.WriteString("Main", "ImageType", "Gif");
    // A new section is appended at the end, set off by a blank line.
    ini.WriteString("Third", "A", "1");
    EXPECT_EQ(read().toStdString(),
              "; keep me\n"
              "[Main]\n"
              "ThumbSizew=64\n"
              "; between\n"
              "DIRECTORY=/new dir\n"
              "ImageType=Gif\n"
              "\n"
              "[Other]\n"
              "Key=value\n"
              "\n"
              "[Third]\n"
              "A=1\n");
    // The object that wrote the value also reads the new one back.
    EXPECT_EQ(ini.ReadString("Main", "Directory", ""), "/new dir");
}

TEST_F(Profile, KeepsTheFilesLineEndings)
{
    write("[Main]\r\nThumbSizew=40\r\n");
    IniFile ini("Pictavo.Ini");
    // The added line must end in CR LF like the existing ones, not in a bare LF.
    ini.WriteInteger("Main", "ThumbSizeh", 50);
    EXPECT_EQ(read().toStdString(), "[Main]\r\nThumbSizew=40\r\nThumbSizeh=50\r\n");
}

TEST_F(Profile, FirstWriteCreatesFileAndFolder)
{
    // Neither of the two folder levels exists yet; the first write has to create both.
    const QString folder = tmp_.filePath("config/deeper");
    setSettingsFolder(folder);
    IniFile ini("Pictavo.Ini");
    ini.WriteInteger("Main", "ThumbSizew", 40);
    ini.WriteInteger("Main", "ThumbSizeh", 40);
    QFile f(folder + "/Pictavo.Ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "[Main]\nThumbSizew=40\nThumbSizeh=40\n");
    // Nothing but the settings file is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(Profile, UnwritableFolderRaisesWithTheBareName)
{
    // A folder below a plain file cannot be made, not even by root.
    write("");
    setSettingsFolder(path() + "/sub");
    IniFile ini("Pictavo.Ini");
    try {
        ini.WriteInteger("Main", "ThumbSizew", 40);
        ADD_FAILURE() << "write reported success";
    } catch (const EIniFileException& e) {
        // The message names the file without its folder.
        EXPECT_EQ(e.message(), "Unable to write to Pictavo.Ini");
    }
}
