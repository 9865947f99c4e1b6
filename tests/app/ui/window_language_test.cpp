// The windows in each language: the labels say the language's texts, the
// pictures with words are the language's drawings, the code still scans, and
// no character shows as a box. Runs twice: with the machine's fonts, and with
// CLICKVANE_TEST_FONTS naming a font configuration that has only Latin fonts,
// where the English windows must still draw every character (and the
// Chinese ones cannot, which shows that the check sees boxes at all).
#include "app/front/qt/help_window.h"
#include "app/front/qt/main_window.h"
#include "platform/input/key_injector.h"
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/qt_backend.h"
#include "res/resources.h"
#include "tests/app/ui/qt_test_main.h"
#include "tests/app/ui/window_fixture.h"

#include <QAction>
#include <QGlyphRun>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace clickvane {
namespace {

namespace fs = std::filesystem;
using testing_window::Child;
using testing_window::Scan;
using testing_window::WindowFixture;

// With CLICKVANE_TEST_FONTS naming a font configuration, the whole run uses
// that configuration alone: set while static objects are made, before the
// QApplication loads its fonts.
const bool kLatinFontsOnly = [] {
    const char* configuration = std::getenv("CLICKVANE_TEST_FONTS");
    if (configuration == nullptr || *configuration == '\0') {
        return false;
    }
    setenv("FONTCONFIG_FILE", configuration, 1);
    return true;
}();

// Characters of `text` that neither the label's font nor any fallback font has
// a glyph for: the ones drawn as boxes.
int MissingGlyphs(const QString& text, const QFont& font) {
    int missing = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        QTextLayout layout(line, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 glyph : run.glyphIndexes())
                if (glyph == 0)
                    ++missing;
        }
    }
    return missing;
}

// The size the label's text needs, wrapped as the label wraps it.
QSize NeededSize(const QLabel* label) {
    return label->fontMetrics()
        .boundingRect(label->contentsRect(), int(label->alignment()) | Qt::TextWordWrap,
                      label->text())
        .size();
}

// Pixels of the image that plainly differ from the picture (by more than a
// rounding of the scaling could make), counting only opaque pixels of the
// picture; -1 when the sizes do not match.
// A picture box shrinks a picture larger than `box` to fit, smoothly.
int DifferingPixels(const QImage& image, std::string_view resource, QSize box = QSize()) {
    QImage picture = ui::PixmapFromBytes(GetResourceView(resource)).toImage();
    if (picture.isNull() || image.isNull()) {
        return -1;
    }
    if (box.isValid() && (picture.width() > box.width() || picture.height() > box.height())) {
        picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    QImage shot = image.convertToFormat(QImage::Format_ARGB32);
    if (shot.size() != picture.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            QRgb want = picture.pixel(x, y), got = shot.pixel(x, y);
            if (qAlpha(want) != 255)
                continue;
            int most =
                std::max({std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                          std::abs(qBlue(want) - qBlue(got))});
            if (most > 48)
                ++differing;
        }
    }
    return differing;
}

struct Label {
    const char* name;
    std::string_view WindowTexts::*text;
};

const Label kMainLabels[] = {
    {"标签2", &WindowTexts::scanHint},
    {"超级链接框2", &WindowTexts::helpLink},
};
const Label kHelpLabels[] = {
    {"标签1", &WindowTexts::helpTitle},
    {"标签2", &WindowTexts::helpText},
    {"超级链接框1", &WindowTexts::ok},
};

class WindowLanguageTest : public WindowFixture<::testing::TestWithParam<Language>> {
  protected:
    void SetUp() override { Begin(GetParam()); }

    const WindowTexts& Expected() const { return TextsFor(GetParam()); }
    const WindowTexts& Other() const {
        return TextsFor(GetParam() == Language::Chinese ? Language::English : Language::Chinese);
    }
    bool BoxesExpected() const { return kLatinFontsOnly && GetParam() == Language::Chinese; }

    // Checks one label: its text, that it fits, and that it has no boxes (or,
    // with Latin fonts only, that the Chinese one has).
    void ExpectLabel(QWidget* window, const Label& label) {
        SCOPED_TRACE(label.name);
        QLabel* control = Child<QLabel>(window, label.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(), ui::ToDisplayText(Expected().*label.text));
        int missing = MissingGlyphs(control->text(), control->font());
        if (BoxesExpected()) {
            EXPECT_GT(missing, 0) << "no CJK font, yet no box found";
        } else {
            EXPECT_EQ(missing, 0) << control->text().toStdString();
            QSize needed = NeededSize(control), room = control->contentsRect().size();
            EXPECT_TRUE(needed.width() <= room.width() && needed.height() <= room.height())
                << "needs " << needed.width() << " x " << needed.height() << ", has "
                << room.width() << " x " << room.height();
        }
    }
};

// The help text's last line, scrolled to the bottom, lies wholly inside the
// help window: painted, its lowest inked row is above the box's lower edge and
// the text below it is all blank.
void ExpectHelpTextReachable(QWidget* help) {
    auto* area = help->findChild<QScrollArea*>(QStringLiteral("helpScroll"));
    ASSERT_NE(area, nullptr);
    QLabel* text = Child<QLabel>(help, "标签2");
    ASSERT_NE(text, nullptr);
    QWidget* viewport = area->viewport();
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the label holds it all";
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QRect box(area->mapTo(help, QPoint(0, 0)), area->size());
    EXPECT_TRUE(help->rect().contains(box));
    // Where the text's last line ends, scrolled to the bottom.
    int textBottom = text->mapTo(viewport, QPoint(0, text->heightForWidth(text->width()))).y();
    EXPECT_LE(textBottom, viewport->height()) << "the bottom of the text can be scrolled to";
    // Painted: the last inked row of the viewport lies above its lower edge,
    // so no line is sliced.
    QImage shot = viewport->grab().toImage();
    QColor background = shot.pixelColor(shot.width() - 1, shot.height() - 1);
    int lastInked = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) != background) {
                lastInked = y;
                break;
            }
    ASSERT_GE(lastInked, 0);
    EXPECT_LT(lastInked, shot.height() - 2) << "the last line touches the box's edge";
    // That row is the text's own last line.
    int lineHeight = text->fontMetrics().lineSpacing();
    EXPECT_GE(lastInked, textBottom - 2 * lineHeight);
    EXPECT_LE(lastInked, textBottom);
}

TEST_P(WindowLanguageTest, MainWindowSpeaksTheLanguageAndItsCodeScans) {
    Open({"192.0.2.7"});
    QWidget* window = window_->Widget();
    for (const Label& label : kMainLabels) ExpectLabel(window, label);
    // The status label has the connected text from the start; shown later.
    ExpectLabel(window, {"标签_提示可以操作", &WindowTexts::connectedText});

    QImage button = Child<QWidget>(window, "图形按钮_断开连接")->grab().toImage();
    EXPECT_EQ(DifferingPixels(button, std::string(Expected().disconnectButton) + "_normal"), 0);
    EXPECT_GT(DifferingPixels(button, std::string(Other().disconnectButton) + "_normal"), 0);
    // The context menu's key pairs, then the backend line.
    QStringList pairs;
    QAction* backendLine = nullptr;
    window_->SetKeyStatus("xtest", {});
    for (QAction* action : window_->ContextMenuActions()) {
        if (action->isCheckable())
            pairs << action->text();
        if (!action->isCheckable() && !action->isSeparator())
            backendLine = action;
    }
    EXPECT_EQ(pairs, (QStringList{ui::ToDisplayText(Expected().keyPairUpDown),
                                  ui::ToDisplayText(Expected().keyPairLeftRight),
                                  ui::ToDisplayText(Expected().keyPairPageUpPageDown)}));
    ASSERT_NE(backendLine, nullptr);
    EXPECT_EQ(backendLine->text(),
              ui::ToDisplayText(Expected().keyBackend) + QStringLiteral("xtest"));
    // The whole window as the user sees it: the code on it reads as the address.
    EXPECT_EQ(Scan(window->grab().toImage(), root_),
              "http://192.0.2.7:" + std::to_string(controller_->settings().port) + "/" +
                  controller_->secret() + "/");
}

TEST_P(WindowLanguageTest, NoKeysWarningTakesTheScanHintsPlace) {
    Open({"192.0.2.7"});
    window_->SetKeyStatus("none", {});
    ExpectLabel(window_->Widget(), {"标签2", &WindowTexts::noKeys});
}

TEST_P(WindowLanguageTest, DisconnectingTextAndNoNetworkPictureAreTheLanguages) {
    Open({"127.0.0.1"});
    QWidget* window = window_->Widget();
    ASSERT_EQ(window_->CurrentState(), MainWindow::State::NoNetwork);
    QLabel* box = Child<QLabel>(window, "图片框1");
    QImage shown = box->pixmap().toImage();
    EXPECT_EQ(DifferingPixels(shown, Expected().noNetworkPicture, box->size()), 0);
    EXPECT_GT(DifferingPixels(shown, Other().noNetworkPicture, box->size()), 0);

    // Captured while the disconnect stops the server: the label says the
    // language's waiting text.
    QString during;
    QTimer::singleShot(0, window,
                       [&] { during = Child<QLabel>(window, "标签_提示可以操作")->text(); });
    window_->Disconnect();
    EXPECT_EQ(during, ui::ToDisplayText(Expected().disconnectingText));
}

TEST_P(WindowLanguageTest, HelpWindowSpeaksTheLanguage) {
    Open({"192.0.2.7"});
    bool seen = false;
    window_->onHelpShown = [&](QWidget* help) {
        seen = true;
        EXPECT_EQ(help->windowTitle(), ui::ToDisplayText(Expected().helpTitle));
        for (const Label& label : kHelpLabels) ExpectLabel(help, label);
        ExpectHelpTextReachable(help);
        QTest::mouseClick(Child<QWidget>(help, "超级链接框1"), Qt::LeftButton);
    };
    QTest::mouseClick(Child<QWidget>(window_->Widget(), "超级链接框2"), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(backend_.opened.empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguageTest,
                         ::testing::Values(Language::Chinese, Language::English),
                         testing_window::LanguageName);

}  // namespace
}  // namespace clickvane
