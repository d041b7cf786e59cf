// The list of what an import found, shown before anything is stored: name, address, account,
// source, whether a password comes along, and duplicates marked. Each row has a check box;
// duplicates start unchecked. Below the count, remarks: settings left behind and the files and
// entries skipped, with why. "导入" stores the checked rows, "取消" nothing.
#pragma once

#include "exchange/ImportEntry.h"

#include <QDialog>
#include <QStringList>
#include <QVector>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

class ImportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    // duplicate: one flag per entry (ComputerImporter::MarkDuplicates).
    // remarks: lines shown under the count (none: no remarks box).
    ImportPreviewDialog(QWidget* owner, const QVector<ImportEntry>& entries, const QVector<bool>& duplicate,
                        const QStringList& remarks = {});

    // One flag per entry: checked.
    QVector<bool> Chosen() const;
    int ChosenCount() const;

    // Shows the dialog; true with *chosen when the user pressed 导入.
    static bool Ask(QWidget* owner, const QVector<ImportEntry>& entries, const QVector<bool>& duplicate,
                    const QStringList& remarks, QVector<bool>* chosen);

    // Replaces the dialog behind Ask (tests); an empty prompt restores it.
    using Prompt = std::function<bool(QWidget* owner, const QVector<ImportEntry>& entries,
                                      const QVector<bool>& duplicate, const QStringList& remarks,
                                      QVector<bool>* chosen)>;
    static void SetPromptForTesting(Prompt prompt);

private:
    void SetAllChecked(bool checked);
    void UpdateCount();

    QTreeWidget* lvEntries;
    QLabel* lblSummary;
    QPushButton* btnImport;
    int m_duplicates = 0;
};
