// The receiver's XML control interface: the documents the remote sends, the
// URL it sends them to, and how a reply is read into receiver state.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

QT_BEGIN_NAMESPACE
class QByteArray;
class QUrl;
QT_END_NAMESPACE

namespace zonedial::protocol {

// Items of the interface: element paths below the root element.
inline constexpr char systemPowerItem[] = "System/Power_Control/Power";
inline constexpr char mainZonePowerItem[] = "Main_Zone/Power_Control/Power";
inline constexpr char volumeItem[] = "Main_Zone/Volume/Lvl";
inline constexpr char inputItem[] = "Main_Zone/Input/Input_Sel";
inline constexpr char inputListItem[] = "Main_Zone/Input/Input_Sel_Item";
inline constexpr char configItem[] = "System/Config";

// The leaf text of every query.
inline constexpr char queryLeaf[] = "GetParam";

// One-line document: <YAMAHA_AV rootAttributes> with the elements of itemPath
// nested inside it and leaf (text or markup) in the innermost element.
QString yamahaDocument(const QString &rootAttributes, const QString &itemPath, const QString &leaf);

QString powerQuery();
QString volumeQuery();
QString inputQuery();
QString inputListQuery();
// Asks what the receiver is; it changes nothing.
QString configQuery();
QString powerCommand(bool on);
QString inputCommand(const QString &inputName);
QString volumeCommand(int tenthsOfDb);

// <Val>…</Val><Exp>1</Exp><Unit>dB</Unit>: the level in tenths of a decibel.
QString volumeLevel(int tenthsOfDb);

// http://HOST:80/YamahaRemoteControl/ctrl for the host that address names,
// as the user types or pastes it: white space around it, an http:// in front
// and a path, query or fragment after the host are passed over, and nothing
// of the text but the host reaches the URL. Empty when the text names no
// host, carries user information, names another port than 80 or another
// scheme than http; addressProblem says which.
QUrl controlUrl(const QString &address);
QString addressProblem(const QString &address);

// The volume kept for a dial value: half-decibel marks stay, anything else
// moves toward zero to the whole decibel (-456 -> -450, -455 stays).
int roundVolume(int tenthsOfDb);

// A volume as people read it: -355 is "-35.5 dB".
QString decibelText(int tenthsOfDb);

// Bytes decoded as UTF-8 up to the first NUL byte, or the end.
QString utf8UpToNul(const QByteArray &bytes);

// What the readers below take: no document larger than its kind needs, and
// none that would hold Qt's XML reader for long. Its time grows with the
// square of an element's attributes and of its namespace declarations, and
// with the depth of nesting times the declarations in scope; real documents
// have a handful of declarations and a few levels.
inline constexpr int maxReplySize = 64 * 1024; // a status or command reply
inline constexpr int maxInputListSize = 64 * 1024;
inline constexpr int maxConfigurationSize = 16 * 1024;
inline constexpr int maxDescriptionSize = 64 * 1024;
inline constexpr int maxAttributesPerElement = 64;
inline constexpr int maxNamespacesPerElement = 16;
inline constexpr int maxNamespacesPerDocument = 32;
inline constexpr int maxDepth = 32;

// A document from the network as text: its bytes decoded as UTF-8, the
// encoding receivers and their descriptions use, up to a NUL byte and
// without a byte order mark. The readers check and read that text, whatever
// encoding the document declares or marks: one in another encoding does not
// read as the markup it would be in its own.
QString documentText(const QByteArray &bytes);

// Whether a document is not to be read: more than maxSize characters, with a
// document type declaration, or beyond the limits above. Why, in words, goes
// to refused when given. Linear in its size.
bool isRefused(const QString &document, int maxSize, QString *refused = nullptr);

// The status items found in a reply; an item that is absent stays empty.
struct StatusReport
{
    std::optional<bool> power;
    std::optional<int> volume;
    std::optional<QString> input;
};

StatusReport readStatus(const QString &replyText);

// Each reader below refuses what isRefused refuses for its kind, reading
// nothing of it; then refused, when given, says why.

// The result code (RC) of a reply: "0" when the receiver did what it was
// asked; none when the reply is not a receiver's.
std::optional<QString> readResultCode(const QString &replyText, QString *refused = nullptr);

// The input names a receiver lists in its reply to the input list query, in
// its order; empty when the reply is not such a list, reports a non-zero RC,
// or lists nothing.
std::optional<QStringList> readInputList(const QString &replyText, QString *refused = nullptr);

// The model a receiver names in its reply to the configuration query; none
// when the reply is not such a reply, reports a non-zero RC, or names no
// model.
std::optional<QString> readModelName(const QByteArray &reply, QString *refused = nullptr);

// The names receivers give the input a panel button is for, most preferred
// first. The panel's own names ("IPOD", "AUDIO") come first, as receivers that
// have them expect them; newer models call the same inputs "AirPlay" and
// "AUDIO1".
QStringList receiverNamesOf(const QString &panelInput);

// The name a button for panelInput sends: the first of its receiver names
// that the receiver lists, or panelInput while no list is known or the list
// has none of them.
QString inputNameToSend(const QString &panelInput, const std::optional<QStringList> &listed);

// Whether a button for panelInput is lit when the receiver reports reported.
// With a list known, only the name the button sends lights it; without one,
// any of the input's receiver names does.
bool inputLights(const QString &panelInput, const std::optional<QStringList> &listed,
                 const QString &reported);

} // namespace zonedial::protocol
