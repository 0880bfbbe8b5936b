#pragma once

// Ids of Sorlet's texts in its language modules (Sorlet_res<n>). Numbers
// below 30000 are the system's own; 30000 and above are the menu, context
// menu and dialog texts and our own messages, a dialog's texts at
// 30000 + 10 * its number.

namespace sorlet::ids {

// Document template: name, default title, type, filter, extension, file
// type id, file type name, separated by "\n".
constexpr int kDocTemplate = 128; // "Sorlet\nO0000\n零件程序\n零件程序(*.CNC)\n.CNC\nSorlet.Document\n零件程序"

// Status bar.
constexpr int kStatusReady = 57345;  // "就绪"
constexpr int kStatusCaps = 59137;   // "大写"
constexpr int kStatusNum = 59138;    // "数字"
constexpr int kStatusScroll = 59139; // "滚动"

// Edit control and view messages. The edit control is a widget of the
// program's own, made with the view; no class is registered for it, so no
// text tells of such a registration failing.
constexpr int kStopDncFirst = 59395;          // "请先停止DNC传送!"
constexpr int kDncFinished = 59396;           // "完成DNC传送!"
constexpr int kDncCancelled = 59397;          // "DNC传送被取消!"
constexpr int kDncCommError = 59398;          // "DNC通信出错!"
constexpr int kChecksumOrLostFrame = 59399;   // "数据校验和错或数据帧丢失!"
constexpr int kUnknownDataFormat = 59400;     // "未知数据格式!"
constexpr int kTimeoutDisconnected = 59401;   // "操作超时,断开连接!"
constexpr int kDncStartFailed = 59402;        // "启动DNC失败,请检查硬件连接和通信设置!"
constexpr int kStopDncAsk = 59403;            // "加工过程中停止DNC是危险的操作,是否要停止DNC?"
constexpr int kTooManyCncErrors = 59404;      // "CNC发生的错误超过最大数,主动停止了DNC!"
constexpr int kProtocolUnsupported = 59405;   // "不支持的通信协议!"
constexpr int kStringNotFound = 59406;        // "找不到字符串 "%s""
constexpr int kLineOutOfRange = 59407;        // "行号超出范围！"
constexpr int kTitleChannelPrefix = 59408;    // "[通道%d] "

// Menus.
constexpr int kMenuFile = 30001;  // "文件(&F)"
constexpr int kMenuEdit = 30002;  // "编辑(&E)"
constexpr int kMenuView = 30003;  // "查看(&V)"
constexpr int kMenuTools = 30004; // "工具(&T)"
constexpr int kMenuHelp = 30005;  // "帮助(&H)"

// File menu.
constexpr int kCmdNew = 30010;         // "新建(&N)\tCtrl+N"
constexpr int kCmdOpen = 30011;        // "打开(&O)...\tCtrl+O"
constexpr int kCmdSave = 30012;        // "保存(&S)\tCtrl+S"
constexpr int kCmdSaveAs = 30013;      // "另存为(&A)..."
constexpr int kCmdRecentFiles = 30014; // "最近文件"
constexpr int kCmdExit = 30015;        // "退出(&X)"

// Edit menu.
constexpr int kCmdUndo = 30020;         // "撤消(&U)\tCtrl+Z"
constexpr int kCmdRedo = 30021;         // "重做(&R)\tCtrl+Y"
constexpr int kCmdCut = 30022;          // "剪切(&T)\tCtrl+X"
constexpr int kCmdCopy = 30023;         // "复制(&C)\tCtrl+C"
constexpr int kCmdPaste = 30024;        // "粘贴(&P)\tCtrl+V"
constexpr int kCmdFind = 30025;         // "查找(&F)\tCtrl+F"
constexpr int kCmdFindNext = 30026;     // "查找下一个(&N)\tF3"
constexpr int kCmdFindPrevious = 30027; // "查找前一个(&V)\tF4"
constexpr int kCmdGoTo = 30028;         // "转到(&G)\tCtrl+G"
constexpr int kCmdSelectAll = 30029;    // "全选(&A)\tCtrl+A"

// View, tools and help menus.
constexpr int kCmdToolBar = 30030;      // "工具栏(&T)"
constexpr int kCmdStatusBar = 30031;    // "状态栏(&S)"
constexpr int kCmdLineNumbers = 30032;  // "显示行号(&L)"
constexpr int kCmdDncSend = 30033;      // "DNC传送(&D)\tCtrl+D"
constexpr int kCmdStopDnc = 30034;      // "停止DNC传送\tCtrl+Q"
constexpr int kCmdCommSettings = 30035; // "通信设置(&M)"
constexpr int kCmdAbout = 30036;        // "关于 Sorlet(&A)..."

// The edit control's context menu.
constexpr int kCtxUndo = 30040;      // "撤消(&U)\tCtrl+Z"
constexpr int kCtxRedo = 30041;      // "重做(&R)\tCtrl+Y"
constexpr int kCtxCut = 30042;       // "剪切(&T)\tCtrl+X"
constexpr int kCtxCopy = 30043;      // "复制(&C)\tCtrl+C"
constexpr int kCtxPaste = 30044;     // "粘贴(&P)\tCtrl+V"
constexpr int kCtxSelectAll = 30045; // "全选(&A)\tCtrl+A"

// Window texts and messages of our own.
constexpr int kAppName = 30050;        // "Sorlet", also the caption of every message box
constexpr int kElapsedTime = 30051;    // "%d:%02d:%02d"
constexpr int kWindowTitle = 30052;    // "%s - Sorlet"
constexpr int kToolBarTitle = 30053;   // "标准工具栏"
constexpr int kAllFilesFilter = 30054; // "所有文件(*)"
constexpr int kOpenFailed = 30055;     // "无法打开文件“%s”:%s。请检查文件是否存在且可读。"
constexpr int kSaveChangesAsk = 30056; // "是否保存对“%s”的更改？"
constexpr int kBinaryFile = 30057;     // file: not a text program, not opened
constexpr int kLongLines = 30058;      // file, count, limit, first line, limit: lines shown split
constexpr int kSaveFailed = 30059;     // file, reason: not saved, the old file unchanged
constexpr int kLoading = 30060;        // file: status text while it is read
constexpr int kProgramGone = 30061;    // file: moved or changed while open, DNC refused
constexpr int kLargeFileMode = 30062;  // status text: a large program opened read-only
constexpr int kCaretPosition = 30063;  // line, column: status pane
constexpr int kDncNoAcknowledgement = 30070; // block, first line, last line, resends, line to start at
constexpr int kDncPortClosed = 30071;        // block, first line, last line, line to start at

// The toolpath view.
constexpr int kCmdToolpath = 30100;        // "刀具路径(&P)": View menu and tool bar
constexpr int kToolpathTitle = 30101;      // "刀具路径": the dock's title
constexpr int kViewTop = 30102;            // "俯视 XY"
constexpr int kViewFront = 30103;          // "正视 XZ"
constexpr int kViewSide = 30104;           // "侧视 YZ"
constexpr int kViewTurned = 30105;         // "三维"
constexpr int kViewFit = 30106;            // "适合窗口"
constexpr int kExtentsTitle = 30107;       // units: heading of the extents
constexpr int kRapidLength = 30108;        // "快速移动:"
constexpr int kFeedLength = 30109;         // "切削进给:"
constexpr int kRunTime = 30110;            // "预计时间:"
constexpr int kWarningsTitle = 30111;      // count: heading of the warning list
constexpr int kWarningItem = 30112;        // line, text: one warning
constexpr int kWarningsLeftOut = 30113;    // count: warnings past the list's end
constexpr int kToolpathProgress = 30114;   // percent: while a program is read
constexpr int kToolpathNoMotion = 30115;   // a program that moves nothing
constexpr int kToolpathGridStep = 30116;   // step and unit: the grid's step
constexpr int kLegendRapid = 30117;        // "快速移动"
constexpr int kLegendFeed = 30118;         // "切削进给"
constexpr int kLegendAcknowledged = 30119; // "CNC已确认": lines done during DNC
constexpr int kUnitMm = 30120;             // "mm"
constexpr int kUnitInch = 30121;           // "in"
constexpr int kToolpathHint = 30122;       // the view's tool tip: mouse and keys
constexpr int kToolpathTip = 30123;        // the command's tool tip
constexpr int kToolpathReading = 30124;    // shown in the view before the first picture
constexpr int kToolpathStopped = 30125;    // line: the read stopped there, past the model's budget

// DNC runs that stopped short: their record, resuming them, and the
// restart part way (its dialog's texts from 30210).
constexpr int kDncStoppedByUser = 30200; // cause in the run log: Stop DNC
constexpr int kResumeAsk = 30201;        // file, start, cause, last line taken, line to resume at
constexpr int kResumeChanged = 30202;    // file: changed since the run, not resumed
constexpr int kReadingProgram = 30203;   // progress text while the program is read for a restart
constexpr int kResumeContext = 30204;    // start time, last line taken: the dialog's first line
constexpr int kResumeDamaged = 30205;    // file, run log, what is wrong: the record is not used
constexpr int kRecordFieldEmpty = 30206;      // field: what is wrong with a record
constexpr int kRecordFieldUnreadable = 30207; // field, text: not a number
constexpr int kRecordFieldOutOfRange = 30208; // field, value, lowest, highest
constexpr int kRecordResultUnknown = 30209;   // field, text: no result a run has
constexpr int kRestartTitle = 30210;     // "从中间启动DNC"
constexpr int kRestartStartLine = 30211; // "起始行(&L):"
constexpr int kRestartLineCount = 30212; // line count: beside the start line
constexpr int kRestartToolStart = 30213; // "当前刀具的起点(&T)"
constexpr int kRestartPreamble = 30214;  // above the restart lines
constexpr int kRestartBlock = 30215;     // "程序段": column
constexpr int kRestartRestores = 30216;  // "恢复": column
constexpr int kRestartWarnings = 30217;  // "注意:"
constexpr int kRestartChecked = 30218;   // "我已检查过机床(&C)"
constexpr int kRestartSend = 30219;      // "发送(&S)"
constexpr int kRestartLineText = 30220;  // line, text: the start line

// Comparing the open program with a file or a kept version, the version
// list, and keeping a file's bytes before a save replaces them.
constexpr int kCmdCompareMenu = 30300;    // "比较(&C)": File menu
constexpr int kCmdCompareFile = 30301;    // "与文件比较(&F)..."
constexpr int kCmdCompareVersion = 30302; // "与保存的版本比较(&V)..."
constexpr int kCompareTitle = 30303;      // file: the difference window's caption
constexpr int kDiffPrevious = 30304;      // "上一处(&P)"
constexpr int kDiffNext = 30305;          // "下一处(&N)"
constexpr int kDiffComparing = 30306;     // while the difference is computed
constexpr int kDiffIdentical = 30307;     // the programs are the same
constexpr int kDiffSummaryOne = 30308;    // parts: one difference
constexpr int kDiffSummaryMany = 30309;   // count, parts
constexpr int kDiffChangedOne = 30310;    // "1 行改动"
constexpr int kDiffChangedMany = 30311;   // count
constexpr int kDiffAdded = 30312;         // count
constexpr int kDiffRemoved = 30313;       // count
constexpr int kDiffSeparator = 30314;     // between the parts
constexpr int kDiffCut = 30315;           // line: the comparison gave up there
constexpr int kVersionsTitle = 30316;     // "保存的版本"
constexpr int kVersionsPrompt = 30317;    // file: above the list
constexpr int kVersionColumn = 30318;     // "版本"
constexpr int kTimeColumn = 30319;        // "时间"
constexpr int kOriginColumn = 30320;      // "来源"
constexpr int kSizeColumn = 30321;        // "大小(字节)"
constexpr int kOriginReceived = 30322;    // kept before a receive replaced the file
constexpr int kOriginSaved = 30323;       // kept before a save
constexpr int kOriginCnc = 30324;         // the CNC's copy before a send
constexpr int kOriginRestored = 30325;    // kept before a restore
constexpr int kNoVersions = 30326;        // file: nothing kept
constexpr int kVersionGone = 30327;       // number: its contents are no longer kept
constexpr int kVersionDamaged = 30340;    // number, file: size or CRC-32 not those kept
constexpr int kReloadBeforeDnc = 30341;   // file: changed on disk; Yes reopens, No sends
constexpr int kSaveOverChanged = 30342;   // file: changed on disk; Yes saves over it
constexpr int kStoreNotWritten = 30328;   // file, store folder: save over the old bytes?
constexpr int kCompareReadFailed = 30329; // file, reason
constexpr int kVersionSide = 30330;       // number, time, origin: a side's title
constexpr int kCompareButton = 30331;     // "比较": the version list's OK
constexpr int kEditedSide = 30332;        // file: the open program's side
constexpr int kCmdCompareCnc = 30333;     // "与CNC上的副本比较(&N)..."
constexpr int kCncSide = 30334;           // CNC name, model: the CNC's copy
constexpr int kSameAsCnc = 30335;         // file, CNC name, model: identical
constexpr int kCncCopyFailed = 30336;     // CNC name, model: the copy could not be read
constexpr int kCncCopyNotTffc = 30337;    // model: a serial-modem CNC
constexpr int kCncLinkFailed = 30338;     // the link could not be opened
constexpr int kCncCopyWrongModel = 30339; // stated names, model: another machine answered
constexpr int kDncRepeatsAnswers = 30343; // last certain line: the counts may hold a late repeat

// The language, chosen in the View menu for the next start.
constexpr int kCmdLanguage = 30400;       // the language submenu
constexpr int kCmdChinese = 30401;        // "中文 (Chinese)"
constexpr int kCmdEnglish = 30402;        // "English"
constexpr int kLanguageNextStart = 30403; // saved: shown from the next start
constexpr int kLanguageNotStored = 30404; // "%s": the settings file could not be written

// Buttons shared by the dialogs and message boxes.
constexpr int kOk = 30090;     // "确定"
constexpr int kCancel = 30091; // "取消"
constexpr int kYes = 30092;    // "是(&Y)"
constexpr int kNo = 30093;     // "否(&N)"
constexpr int kClose = 30094;  // "关闭"

// Dialogs: 30000 + 10 * the dialog's number.
// About box (100).
constexpr int kAboutTitle = 31000; // "关于 Sorlet"
constexpr int kAboutName = 31001;  // "Sorlet %s"
constexpr int kAboutText = 31002;  // what the program is
constexpr int kAboutLink = 31003;  // "查看说明文件"

// Communication settings (130); Sorlet has no dialog 131, so the model
// list's label takes its first slot.
constexpr int kCommTitle = 31300;        // "通信设置"
constexpr int kCommDevice = 31301;       // "通信设备"
constexpr int kCommSerial = 31302;       // "串口"
constexpr int kCommNetwork = 31303;      // "网络"
constexpr int kCommSerialGroup = 31304;  // "串口设置"
constexpr int kCommPort = 31305;         // "串口: COM"
constexpr int kCommBaud = 31306;         // "波特率(bps)"
constexpr int kCommNetworkGroup = 31307; // "网络设置"
constexpr int kCommIp = 31308;           // "CNC IP:"
constexpr int kCommCncType = 31309;      // "CNC类型"
constexpr int kCommModel = 31310;        // "型号："

// Find (134).
constexpr int kFindTitle = 31340;    // "查找"
constexpr int kFindWhat = 31341;     // "查找内容(&N):"
constexpr int kFindMatchCase = 31342; // "区分大小写(&C)"
constexpr int kFindNext = 31343;     // "查找下一个(&F)"
constexpr int kFindPrevious = 31344; // "查找前一个(&P)"

// Go to line (135).
constexpr int kGoToTitle = 31350; // "转到行"
constexpr int kGoToLine = 31351;  // "行号(&L):"

// DNC channel (136).
constexpr int kChannelTitle = 31360;  // "DNC通道"
constexpr int kChannelPrompt = 31361; // "请选择DNC传送的通道:"
constexpr int kChannel1 = 31362;      // "通道1"
constexpr int kChannel2 = 31363;      // "通道2"

// Printing: the File menu's commands, the page header, the progress and
// the preview.
constexpr int kCmdPrint = 31400;          // "打印(&P)...\tCtrl+P"
constexpr int kCmdPrintPreview = 31401;   // "打印预览(&V)"
constexpr int kCmdPageSetup = 31402;      // "打印设置(&R)..."
constexpr int kPrintProgress = 31403;     // program, page: while it prints
constexpr int kPrintPageNumber = 31404;   // page: the header's page number
constexpr int kPrintPreviewTitle = 31405; // program
constexpr int kPrintPreviewCut = 31406;   // program, pages: the preview shows the first pages
constexpr int kPrintFailed = 31407;       // program, printer or file: the printer did not start
constexpr int kPrintTitle = 31408;        // "打印": the progress window's caption

} // namespace sorlet::ids
