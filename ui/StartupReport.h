// Tells the user what went wrong while the data module opened the store at start.
#pragma once

class TDM;

class StartupReport
{
public:
    // The open failure box ("打开本地数据文件失败:" and the engine's message, caption "错误"), or
    // the standard error box for an error that escaped creation. False when the program must end.
    static bool Show(const TDM& dm);
};
