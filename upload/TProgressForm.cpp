/*
 * Provides a fixed-layout Qt tool window that implements ProgressView for the file transfer. The
 * constructor builds the bar, the caption labels and the value labels. The transfer then drives
 * them through showProgress, stepProgress and hideProgress. The Cancel button writes Cancelled
 * into the shared LoaderState that the transfer loop checks. Config menu visibility is passed on
 * to a handler that the owner installs; until one is set, those calls do nothing.
 */
#include "upload/TProgressForm.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace qs {

namespace {
constexpr int FontPixels = 11;
constexpr int TitleFontPixels = 15;
constexpr int LabelHeight = 15;
const char* const FontFamily = "Comic Sans MS";
}  // namespace

TProgressForm::TProgressForm(LoaderState& state, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), s_(state) {
    setObjectName("ProgressForm");
    setWindowTitle("Zentrovar :- File Upload Progress");
    setFixedSize(ClientWidth, ClientHeight);
    move(0, 0);

    QFont font(FontFamily);
    font.setPixelSize(FontPixels);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);

    FileProgressBar = new QProgressBar(this);
    FileProgressBar->setObjectName("FileProgressBar");
    FileProgressBar->setGeometry(8, 40, 417, 25);
    // This 0 to 100 range lasts only until showProgress sets a maximum of one step per block.
    FileProgressBar->setRange(0, 100);
    FileProgressBar->setValue(0);
    FileProgressBar->setTextVisible(false);

    QLabel* title = label("Label1", "TRANSFER STATUS ", 144, 0, 149, 20);
    QFont titleFont(FontFamily);
    titleFont.setPixelSize(TitleFontPixels);
    title->setFont(titleFont);

    label("Label2", "File Name : ", 8, 80, 60, LabelHeight);
    BlockNameLabel = label("BlockNameLabel", "", 67, 80, 84, LabelHeight);
    label("Label3", "Checksum :", 8, 104, 56, LabelHeight);
    ChecksumLabel = label("ChecksumLabel", "", 67, 104, 77, LabelHeight);
    label("Label4", "Load Address :", 216, 104, 74, LabelHeight);
    LoadAddressLabel = label("LoadAddressLabel", "", 291, 104, 92, LabelHeight);
    // The path caption and its value label are built but kept hidden.
    label("Label5", "File Path :", 8, 16, 50, LabelHeight)->hide();
    label("FilePathLabel", "", 83, 17, 406, LabelHeight)->hide();  // never filled
    label("Label6", "File Size", 216, 80, 46, LabelHeight);
    FileSizeLabel = label("FileSizeLabel", "", 291, 80, 70, LabelHeight);

    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(384, 96, 41, 25);
    CancelButton->setEnabled(false);
    // Passing this as the context object disconnects the lambda when the form is destroyed.
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    setTabOrder(FileProgressBar, CancelButton);
}

QLabel* TProgressForm::label(const char* name, const QString& text, int left, int top, int width,
                             int height) {
    // Parenting to this lets Qt delete the label with the form.
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    // At least the designed width; wider when the installed face needs it for the caption.
    l->setGeometry(left, top, std::max(width, l->fontMetrics().horizontalAdvance(text)), height);
    return l;
}

// A value label takes the width of its text, as a label that sizes itself does; a long path thus
// runs past the window's right edge, where it is clipped.
void TProgressForm::setGrowing(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
    // Only the width follows the text; the height stays at LabelHeight.
    label->resize(label->fontMetrics().horizontalAdvance(label->text()), LabelHeight);
}

void TProgressForm::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TProgressForm::setConfigMenuHandler(std::function<void(bool)> handler) {
    configMenu_ = std::move(handler);
}

void TProgressForm::CancelButtonClick() {
    s_.Cancelled = true;
}

void TProgressForm::showProgress(const std::string& fileName, const std::string& checksum,
                                 const std::string& loadAddress, const std::string& fileSize,
                                 int barMaximum) {
    show();
    setGrowing(BlockNameLabel, fileName);
    setGrowing(ChecksumLabel, checksum);
    setGrowing(LoadAddressLabel, loadAddress);
    setGrowing(FileSizeLabel, fileSize);
    // The value is already 0, either from the constructor or from the last hideProgress.
    FileProgressBar->setMaximum(barMaximum);
}

// The last block of a file with a remainder is one step past the maximum: the bar stays full.
void TProgressForm::stepProgress() {
    // With maximum 3, four steps give 1, 2, 3 and then 3 again.
    FileProgressBar->setValue(std::min(FileProgressBar->value() + 1, FileProgressBar->maximum()));
}

void TProgressForm::hideProgress() {
    // Returning the bar to 0 lets the next transfer start from empty.
    FileProgressBar->setValue(0);
    FileProgressBar->setTextVisible(false);
    hide();
}

void TProgressForm::setConfigMenuVisible(bool visible) {
    // Nothing happens until setConfigMenuHandler has installed a handler.
    if (configMenu_) configMenu_(visible);
}

}  // namespace qs
