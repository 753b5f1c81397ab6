#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/LoaderState.h"
#include "upload/ProgressView.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qs {

// The small tool window shown while a file is sent: path, checksum, load address and size of the
// file and one bar step per block. Thin: the texts come from the transfer.
class TProgressForm : public QWidget, public ProgressView {
  public:
    static constexpr int ClientWidth = 430;
    static constexpr int ClientHeight = 123;

    explicit TProgressForm(LoaderState& state, QWidget* parent = nullptr);

    void setCaption(const std::string& caption);
    // The "RS232 Config" menu lives on the main window; its owner hands in the switch.
    void setConfigMenuHandler(std::function<void(bool)> handler);
    // Handler of the Cancel button (which stays disabled): stops the transfer and the script.
    void CancelButtonClick();

    // --- ProgressView ---
    void showProgress(const std::string& fileName, const std::string& checksum,
                      const std::string& loadAddress, const std::string& fileSize,
                      int barMaximum) override;
    void stepProgress() override;
    void hideProgress() override;
    void setConfigMenuVisible(bool visible) override;

  private:
    QLabel* label(const char* name, const QString& text, int left, int top, int width, int height);
    static void setGrowing(QLabel* label, const std::string& text);

    LoaderState& s_;
    std::function<void(bool)> configMenu_;
    QProgressBar* FileProgressBar;
    QLabel* BlockNameLabel;
    QLabel* ChecksumLabel;
    QLabel* LoadAddressLabel;
    QLabel* FileSizeLabel;
    QPushButton* CancelButton;
};

}  // namespace qs
