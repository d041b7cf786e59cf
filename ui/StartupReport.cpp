/*
 * Returns false after the failure box when the data module ended at open; otherwise shows any
 * escaped error and lets start go on.
 */
#include "ui/StartupReport.h"

#include "datamodule/DM_Unit.h"
#include "ui/ErrorGuard.h"
#include "ui/MessageBox.h"

bool StartupReport::Show(const TDM& dm)
{
    if (dm.Terminated()) {
        MessageBox::Show(nullptr, QStringLiteral("打开本地数据文件失败:") + dm.OpenFailure(),
                         QStringLiteral("错误"), MessageBox::Icon::Error);
        return false;
    }
    if (dm.HasEscapedError())
        ErrorGuard::ShowError(dm.EscapedError());
    return true;
}
