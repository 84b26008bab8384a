// Start-up, dialog and sub-panel definitions, and the stored menu bars.
#include "catalogue.h"

namespace catalogue {

using enum tk::Kind;
using enum tk::ValueType;

// Laid out by hand: one control per line, in control-number order.
// clang-format off
std::vector<Entry> DialogDefinitions() {
    // Fields are filled by position, so skipped ones before a given one need {}: EXIT_BUTTON
    // passes {} for start and items to reach its callback, and menu-only files pass {} for their
    // panels. A control without a start value expects the zero of its type. Keep controls in the
    // order the panel walks them, since the comparison checks that order. Sel counts items from 0:
    // Sel(0) on the ring "Y$D_OUT_C1_R2" selects "-", whose value is -1, while Sel(-1) selects
    // nothing. Text split over several lines is one string, joined without any added character.
    return {
        {"GETPRODUCT.UIR", {
            {1, "PANEL", "Untitled Panel", {
                {1, "PORTCOMBOUI", Decoration, Int},
                {2, "SAVE_LOAD", CommandButton, Int},
                {3, "V_D_OUO_2", CheckBox, Int, Num(0)},
                {4, "V_S_IN2", String, Text, Txt("2")},
                {5, "TEXTMSG", TextMessage, Text, Txt("Configration Hardware")},
            }},
        }},
        {"GETPRODUCTIN.UIR", {
            {1, "PANEL", "Configuration", {
                {1, "SAVE2_LOAD", CommandButton, Int},
                {2, "V_D_OUO_2", CheckBox, Int, Num(0)},
                {3, "COM_POWER", Ring, Text, Sel(-1)},
                {4, "V_S_IN2", String, Text, Txt("2")},
                {5, "TEXTMSG", TextMessage, Text, Txt("Configration Hardware")},
            }},
        }},
        {"COMCOMBO.UIR", {
            {1, "PANEL", " ", {
                {1, "EXIT_BUTTON", CommandButton, Int, {}, {}, "ExitCallBak"},
                {2, "PORTCOMBO", Ring, Text, Sel(-1)},
                {3, "CONNECT_STATUS", TextMessage, Text, Txt(" ")},
            }},
        }},
        {"GRAPHUI.UIR", {
            {1, "PANELCOMBO", " ", {
                {1, "EXIT_BUTTON", CommandButton, Int, {}, {}, "ExitCallBak"},
                {2, "PORTCOMBO", Ring, Text, Sel(-1)},
                {3, "CONNECT_STATUS", TextMessage, Text, Txt(" ")},
            }},
            {2, "PANELGRAPH", "Untitled Panel", {
                {1, "GRAPH1", Graph, None},
                {2, "TIME_GRAPH", Numeric, Int, Num(10)},
                {3, "CLEAR_GRAPH", CommandButton, Int},
                {4, "RUN_STOP_GRAPH", ToggleButton, Int},
                {5, "AUTO_SCAL", CheckBox, Int, Num(1)},
            }},
        }},
        {"GRAPHSPECTRUM.UIR", {
            {1, "PANEL", "Untitled Panel", {
                {1, "GRAPH1", Graph, None},
                {2, "CLEAR_GRAPH", CommandButton, Int},
                {3, "AUTO_SCAL", CheckBox, Int, Num(1)},
                {4, "4_P", String, Text, Txt("")},
                {5, "GRAPH_ADD_FILE", CommandButton, Int},
            }},
        }},
        {"WHELLUI.UIR", {
            {1, "PANEL", "", {
                {1, "WLL_RADIO", RadioGroup, Int, Sel(-1)},
                {2, "DECORATION", Decoration, Int},
            }},
        }},
        {"ERRORDIALOG.UIR", {
            {1, "PANEL", "Untitled Panel", {
                {1, "EXIT_PAGE", CommandButton, Int},
                {2, "ERR_LIST", ListBox, Int, Sel(-1)},
            }},
        }},
        {"DEBUGFILE.UIR", {
            {1, "PANEL", "Untitled Panel", {
                {1, "3_ALL_OUT", TextBox, Text, Txt("")},
                {2, "EXIT_PAGE", CommandButton, Int},
                {3, "DEBUG_OPT", Numeric, Int, Num(0)},
                {4, "COMMANDSEND", String, Text, Txt("")},
                {5, "9_COMMANDSEND", CommandButton, Int},
                {6, "5O_3_ALL_OUT", CheckBox, Int, Num(0)},
            }},
        }},
        {"DIALOGLEDCLOSE.UIR", {
            {1, "PANEL", "Untitled Panel", {
                {1, "EXIT_DIALOG", CommandButton, Int},
                {2, "NT_SHOW_AGAIN", CheckBox, Int, Num(0)},
                {3, "TEXTMSG", TextMessage, Text, Txt("The LED button is off. \n"
                        "Press on LED button.")},
            }},
        }},
        {"ABOUTSOFT.UIR", {
            {1, "PANEL", "About software", {
                {1, "EXIT_PAGE", CommandButton, Int},
                {2, "TEXTMSG", TextMessage, Text, CopyrightOf("Quenlor Ltd.")},
                {3, "TEXTMSG_3", TextMessage, Text, Txt("Quenlor Ltd.")},
                {4, "SET_SOFTNAME", TextMessage, Text, Txt("Text Message")},
            }},
        }},
        {"ABOUTFILE.UIR", {
            {1, "PANEL", "About Hardware", {
                {1, "V_S_IN1", String, Text, Txt("1")},
                {2, "V_S_IN0", String, Text, Txt("0")},
                {3, "EXIT_PAGE", CommandButton, Int},
                {4, "TEXTMSG_3", TextMessage, Text, Txt("Quenlor Ltd.")},
                {5, "S_S_IN0", String, Text, Txt("2")},
                {6, "TEXTMSG", TextMessage, Text, Txt("Product Name:")},
                {7, "QQQQ", TextMessage, Text, Txt("Firmware Version:")},
                {8, "V_S_OUO_0", TextMessage, Text, Txt(" ")},
                {9, "S_S_OU1_1", TextMessage, Text, Txt(" ")},
                {10, "V_S_OUO_1", TextMessage, Text, Txt(" ")},
                {11, "TEXTMSG_2", TextMessage, Text, Txt("LEDs WL:")},
            }},
        }, {
            {1, "MENUBAR", {
                {"File", "File", {{"EXIT", "Exit"}}},
                {"MENU1", "Help", {{"ABOUT", "About"}}},
            }},
        }},
        {"HARDWAREINFO.UIR", {
            {1, "PANEL", "Hardware Info", {
                {1, "B_OUD_1", String, Text, Txt("ON=S:2;V:0;V:1;V:102,%d;V:103;V:104;Y:0,1;"
                        "V:105;V:106;C;D:0,101,0,0;D:0,101,0,2;V:11;ONE=12S_D_INQ;")},
                {2, "EXIT_PAGE", CommandButton, Int},
                {3, "V_D_OUO_5", Numeric, Int, Num(0)},
                {4, "C_D_OU1_1", Numeric, Int, Num(0)},
                {5, "S_S_OU1_1", String, Text, Txt("")},
                {6, "Y$S_C1_M0", String, Text, Txt("")},
                {7, "d$S_C101$0$0$_R0", String, Text, Txt("")},
                {8, "V_S_OUO_1", String, Text, Txt("")},
                {9, "V_S_OUO_3", String, Text, Txt("")},
                {10, "V_S_OUO_2", TextBox, Text, Txt(" ")},
                {11, "V$S_OUT_CXB$_R0", TextBox, Text, Txt("")},
                {12, "WRITE_CTRL_HD", CommandButton, Int},
                {13, "d$D_C101$0$2$_R0", Numeric, Int, Num(-1)},
                {14, "Y$D_C1_R2", Numeric, Int, Num(-1)},
            }},
        }},
        {"HARDWAREINFOOLD.UIR", {
            {1, "PANEL", "Hardware Info", {
                {1, "B_OUD_1", String, Text, Txt("ON=S:2;V:0;V:1;V:102,%d;V:103;V:104;Y:0,1;"
                        "V:105;V:106;C;D:0,101,0,0;D:0,101,0,2;V:11;ONE=12S_D_INQ;")},
                {2, "Y$D_OUT_C1_R2", Ring, Int, Sel(0), {
                        {"-", -1}, {"No Expander", 0}, {"WithExpander", 1}}},
                {3, "EXIT_PAGE", CommandButton, Int},
                {4, "Y$D_OUT_C1_R0", Ring, Int, Sel(0), {
                        {"-", -1}, {"Old Order", 0}, {"New Order", 1}}},
                {5, "d$D_OUT_C101$0$2$_R0", Ring, Int, Sel(0), {
                        {"-", -1}, {"A1 to LED 0", 0}, {"A0 to LED 0", 1}}},
                {6, "d$D_OUT_C101$0$0$_R0", Ring, Int, Sel(0), {
                        {"-", -1}, {"NO POT", 1}, {"POT", 0}}},
                {7, "V_D_OUO_5", Numeric, Int, Num(0)},
                {8, "C_D_OU1_1", Numeric, Int, Num(0)},
                {9, "S_S_OU1_1", String, Text, Txt("")},
                {10, "V_S_OUO_1", String, Text, Txt("")},
                {11, "V_S_OUO_3", String, Text, Txt("")},
                {12, "V_S_OUO_2", TextBox, Text, Txt(" ")},
                {13, "V$S_OUT_CXB$_R0", TextBox, Text, Txt("")},
                {14, "WRITE_CTRL_HD", CommandButton, Int},
            }},
        }},
        {"CALIBRATIONLED.UIR", {
            {1, "B_OUD_50", "Calibration", {
                {1, "EXIT_PAGE", CommandButton, Int},
                {2, "TEXTBOX", TextBox, Text, Txt("The Photosensor Gain Calibration is required "
                        "each time different LED head is connected to the DOVRA controller.\n"
                        "The calibration process will turn the LED On to the maximum power for "
                        "few seconds and then shut Off.\n"
                        "WARNING: Possibly hazardous optical radiation will be emitted from this "
                        "product\nThe process takes about a minute\n"
                        "!!! Please keep safe !!!\n"
                        "\nWait until FINISH")},
                {3, "B_OUD_2", String, Text, Txt("ON=EXIT_PAGE5;VA9=9_SEND_CALIBRATION5;"
                        "B_OT0_5_01;MSG_FINISH31@;")},
                {4, "SEND_CALIBRATION", TextBox, Text, Txt("K:1,7,1")},
                {5, "B_OT0_5_0", CommandButton, Int},
                {6, "B_OUD_12", String, Text, Txt("ON=;ON9=B_OT0_5_01;")},
                {7, "MSG_FINISH", TextMessage, Text, Txt("Calibration Finished")},
                {8, "9_SEND_CALIBRATION", ToggleButton, Int},
            }},
        }},
        {"DEFAULTMENU.UIR", {}, {
            {1, "MENUBAR", {
                {"MENU1", "File", {{"EXIT_ALL", "Exit"}}},
                {"MENU2", "Options", {
                    {"EXEC_2", "Firmware Update"},
                    {"LOAD0_GetProductIn", "Configuration"},
                    {"EROR_FIRM", "Firmware Messages"},
                    {"LOAD0_HardwareInfo", "Hardware Status"},
                    {"SEPARATOR"},
                    {"MAIN_PWR_RND", "High Resolution Power"},
                    {"SCRIPTS_ALLOW", "Allow Scripts"},
                }},
                {"MENU3", "About", {
                    {"EXEC_1", "Quenlor WebSite"},
                    {"EXEC_3", "Software User Manual"},
                    {"EXEC_4", "Hardware User Manual"},
                    {"LOAD0_AboutFile", "About Hardware..."},
                    {"LOAD0_AboutSoft", "About Software..."},
                }},
            }},
        }},
        {"MENUDOVRA.UIR", {}, {
            {1, "MENUBAR", {
                {"MENU1", "File", {{"EXIT_ALL", "Exit"}}},
                {"MENU1_2", "Options", {
                    {"EXEC_2", "Firmware Update"},
                    {"EROR_FIRM", "Firmware Messages"},
                    {"LOAD0_HardwareInfo", "Firmware Status"},
                    {"SEPARATOR"},
                    {"LOAD0_CalibrationLED", "Calibration"},
                    {"SCRIPTS_ALLOW", "Allow Scripts"},
                }},
                {"MENU2", "About", {
                    {"EXEC_1", "Quenlor WebSite"},
                    {"EXEC_3", "Software User Manual"},
                    {"EXEC_4", "Hardware User Manual"},
                    {"LOAD0_AboutFile", "About Hardware..."},
                    {"LOAD0_AboutSoft", "About Software..."},
                }},
            }},
        }},
        {"MENUPELAR.UIR", {}, {
            {1, "MENUBAR", {
                {"MENU1", "File", {{"EXIT_ALL", "Exit"}}},
                {"MENU1_2", "Options", {
                    {"EXEC_2", "Firmware Update"},
                    {"EROR_FIRM", "Firmware Messages"},
                    {"LOAD0_HardwareInfo", "Hardware Status"},
                    {"SEPARATOR"},
                    {"MAIN_PWR_RND", "High Resolution Power"},
                    {"SCRIPTS_ALLOW", "Allow Scripts"},
                }},
                {"MENU2", "About", {
                    {"EXEC_1", "Quenlor WebSite"},
                    {"EXEC_3", "Software User Manual"},
                    {"EXEC_4", "Hardware User Manual"},
                    {"LOAD0_AboutFile", "About Hardware..."},
                    {"LOAD0_AboutSoft", "About Software..."},
                }},
            }},
        }},
    };
}
// clang-format on

}  // namespace catalogue
