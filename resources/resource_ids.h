// The program's resource numbers: menus, toolbars, icons, dialogs, controls, status panes and
// command ids. Command ids double as the ids of their prompt strings in the string table.
#pragma once

namespace quarn::res {

// Main frame: main menu, icon and title string.
constexpr int kMainFrame = 128;
constexpr int kMainFrameIcon = 131;
constexpr int kCaptureIcon = 589; // the notification-area icon
constexpr int kStandardCursor = 32512; // cursor and icon of the picture windows' class

// Thumbnail frame bitmaps handed to the cell painter (slot base 8..11, kinds 0..3).
constexpr int kThumbFrameFirst = 603;
constexpr int kThumbFrameLast = 614;

// Dialogs and their controls.
constexpr int kAboutDialog = 12000;
constexpr int kAboutVersionText = 12004;
constexpr int kPreviewForm = 174;
constexpr int kPreviewHost = 34005;
constexpr int kPreviewStatic = 1168;
constexpr int kPreviewEdit = 8061;

// Status bar pane of the automatic-minimise countdown.
constexpr int kInactivityPane = 520;

// Pane toolbars (resource ids) and their image bitmaps (normal, hot).
constexpr int kToolbarCategories = 415;
constexpr int kToolbarNews = 416;
constexpr int kToolbarFolders = 417;
constexpr int kToolbarWeb = 418;

// Framework commands.
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditPaste = 57637;
constexpr int kEditSelectAll = 57642;
constexpr int kGotoWebPage = 34060; // the selected file's web address in the browser
// The File menu's recent volumes, most recent first.
constexpr int kRecentFile1 = 57616;
constexpr int kRecentFileCount = 4;

// Frame and application commands.
constexpr int kNewVolume = 35000;
constexpr int kOpenVolume = 35001;
constexpr int kImportFiles = 35002;
// The Volume buttons' menu: repair the open volume when it is damaged.
constexpr int kRepairVolume = 35003;
constexpr int kToggleLabels = 35004;
constexpr int kViewRefresh = 34072;
// The file list's thumbnails made afresh.
constexpr int kUpdateThumbnails = 34062;
constexpr int kOptionsDisplay = 32784;
constexpr int kSecuritySettings = 32785;
// Tools, Security: the security tool on the file view's selected files, on its listed files, or
// on every file of the volume.
constexpr int kSecurityToolSelected = 35013;
constexpr int kSecurityToolListed = 35014;
constexpr int kSecurityToolVolume = 35016;
// Tools, Security: every file of the volume secured or unsecured.
constexpr int kSecureVolume = 35017;
constexpr int kUnsecureVolume = 35018;
constexpr int kOptionsVolume = 34048;
constexpr int kOptionsWeb = 34017;
// The File menu's dial-up commands.
constexpr int kDialConnect = 15005;
constexpr int kDialHangUp = 15006;
constexpr int kOfflineMode = 15007;
constexpr int kOptionsSpeech = 35006;
constexpr int kOptionsNews = 10044;
constexpr int kCategoryAliases = 34052;
constexpr int kCategorySettings = 35020;
constexpr int kRecategorize = 32771;
constexpr int kSetupWizard = 34142;
// Properties of the category selected in the tree (the volume's for the root), and of the first
// selected file of the file view.
constexpr int kProperties = 34130;
constexpr int kFileProperties = 34047;
// "Settings ..." of the file view's context menus: the display options at their thumbnail page.
constexpr int kThumbnailSettings = 35021;
// "Report a Bug" is not offered: it would start a program from the installation folder, and
// there is no address to send a report to.
constexpr int kReportBug = 34143;
// Help, Help Topics: the help page the program ships, in the desktop's browser.
constexpr int kHelpTopics = 34078;
constexpr int kEditDelete = 34200;
// View, Layout: Define Layout n keeps the widths of the main window's three columns as layout n;
// Use Layout n gives the columns those widths again.
constexpr int kDefineLayout1 = 34008;
constexpr int kDefineLayout2 = 34009;
constexpr int kDefineLayout3 = 34010;
constexpr int kUseLayout1 = 34011;
constexpr int kUseLayout2 = 34012;
constexpr int kUseLayout3 = 34013;
// The view-style and layout entries of the toolbars' drop-down menus.
constexpr int kViewStyleList = 17500;
constexpr int kViewStyleThumbnails2 = 17501;
constexpr int kViewStyleThumbnails = 17502;
constexpr int kViewStyleReport = 17503;
// The Tile buttons' drop-down entries: the picture-window arrangements 0..4 in order (single
// image, cascade, mosaic, fixed, dynamic).
constexpr int kTileSingleImage = 17510;
constexpr int kTileCascade = 17511;
constexpr int kTileMosaic = 17512;
constexpr int kTileFixed = 17513;
constexpr int kTileDynamic = 17514;
// The file list's sort entries (Ascending By, Descending By: Name, Date, Size, Type); each sorts
// both thumbnail lists by its key and direction.
constexpr int kSortNameAscending = 34134;
constexpr int kSortDateAscending = 34135;
constexpr int kSortSizeAscending = 34136;
constexpr int kSortTypeAscending = 34137;
constexpr int kSortNameDescending = 34138;
constexpr int kSortSizeDescending = 34139;
constexpr int kSortTypeDescending = 34140;
constexpr int kSortDateDescending = 34141;

// Exchange with other programs: file lists, the thumbnail album, bookmarks and captures.
constexpr int kExportFilesXml = 17533;
constexpr int kExportFilesCsv = 17534;
constexpr int kExportFilesText = 17535;
constexpr int kThumbnailPage = 34131;
constexpr int kImportNetscapeBookmarks = 34144;
constexpr int kImportExplorerFavorites = 34145;
constexpr int kExportNetscapeBookmarks = 34147;
constexpr int kExportExplorerFavorites = 34148;
constexpr int kExportTrellisMarks = 34149;
constexpr int kCaptureScreenDump = 34150;
constexpr int kBookmarkFromClipboard = 34151;

// Toolbar buttons (the first of each kind; the other toolbars use their own ids).
constexpr int kButtonVolume = 17100;
constexpr int kButtonRefresh = 17101;
constexpr int kButtonProperties = 17102;
constexpr int kButtonSlideshow = 17103;
constexpr int kButtonViews = 17104;
constexpr int kButtonLayout = 17105;
constexpr int kButtonTile = 17106;
constexpr int kButtonMagnify = 17107;
// The folders toolbar's own buttons.
constexpr int kButtonFolderVolume = 17120;
constexpr int kButtonFolderRefresh = 17121;
constexpr int kButtonFolderProperties = 17122;
constexpr int kButtonUpOneLevel = 17123;
constexpr int kButtonAddToVolume = 17124;
// The news toolbar's Volume button.
constexpr int kButtonNewsVolume = 17140;
// The web toolbar\'s Volume button: it drops the volume menu and runs a command of its own.
constexpr int kButtonWebVolume = 17160;
// The news toolbar's Download Articles button and its drop-down: the marked articles, or all.
constexpr int kButtonDownloadArticles = 17144;
constexpr int kNewsDownloadSelected = 17152;
constexpr int kNewsDownloadAll = 17153;
// The web toolbar's Scan Web Site button (scan or download, as the page stands) and its
// drop-down: the scan alone, the download alone.
constexpr int kButtonScanWebSite = 17162;
constexpr int kWebScanOnly = 17520;
constexpr int kWebDownloadOnly = 17521;
// The file list's slide show of the selected files (its toolbar button and the Tools menu).
constexpr int kSlideShowFiles = 17125;
// Tools, Slideshow: a show of categories' or listed files at random or in order, and its settings.
constexpr int kRandomPlay = 34033;
constexpr int kSequentialPlay = 34049;
constexpr int kSlideshowSettings = 35019;
// The media buttons' commands, also in the Slideshow buttons' drop-down menus.
constexpr int kMediaPlay = 32796;
constexpr int kMediaPause = 32795;
constexpr int kMediaNext = 32797;
constexpr int kMediaPrevious = 32798;
constexpr int kMediaStop = 34035;

} // namespace quarn::res
