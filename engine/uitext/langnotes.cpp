// The language dialog's notes and check-box captions, one row per language.
#include "uitext/translate.h"

#include <cstring>

namespace {

// Each row holds the code, the English name, the note and the captions. English leads and the
// others follow by English name, not by code, so Greek ("el") comes after German ("de"). The
// captions are a single string of three sentences in a fixed order: interface, menus, script
// names. Their separators differ: a full stop and a space in most rows, an ideographic full stop
// without a space in Chinese and Japanese, a danda in Hindi and just spaces in Thai. Adjacent
// literals are joined without a gap, so a piece that ends between words needs its own trailing
// space.
const LanguageNote kNotes[] = {
    {"en", "English",
     "Change the Language control to select machine translations of hover-over tooltips, or select the original "
     "English. Tooltips give important information throughout Zentrovue, and you can always see the original text by "
     "holding shift or control before hovering. You can have translated menus also, and if your language is compact, "
     "a translated overall user interface. You can change the settings in the Preferences.",
     "Translate much of the user interface. Translate menus. Translate script names."},
    {"zh", "Chinese",
     "更改“语言”控件以选择悬停提示的机器翻译，或选择原始英文。提示在整个 Zentrovue 中提供重要信息，悬停前按住 Shift 或 Ctrl "
     "键即可随时查看原文。您也可以使用翻译后的菜单；如果您的语言较紧凑，还可以使用翻译后的整个用户界面。您可以在首选项中更改这些设置。",
     "翻译大部分用户界面。翻译菜单。翻译脚本名称。"},
    {"hr", "Croatian",
     "Promijenite kontrolu Jezik da biste odabrali strojne prijevode opisa alata, ili odaberite izvorni engleski. "
     "Opisi alata daju važne informacije u cijelom Zentrovueu, a izvorni tekst uvijek možete vidjeti držeći Shift ili "
     "Ctrl prije prelaska mišem. Možete imati i prevedene izbornike, a ako je vaš jezik sažet, i prevedeno cijelo "
     "korisničko sučelje. Postavke možete promijeniti u Postavkama.",
     "Prevedi veći dio korisničkog sučelja. Prevedi izbornike. Prevedi nazive skripti."},
    {"cs", "Czech",
     "Změnou ovládacího prvku Jazyk vyberete strojové překlady popisků, nebo původní angličtinu. Popisky poskytují "
     "důležité informace v celém Zentrovue a původní text uvidíte vždy, když před najetím myší podržíte Shift nebo "
     "Ctrl. Můžete mít i přeložené nabídky, a je-li váš jazyk stručný, i přeložené celé uživatelské rozhraní. "
     "Nastavení můžete změnit v Předvolbách.",
     "Přeložit většinu uživatelského rozhraní. Přeložit nabídky. Přeložit názvy skriptů."},
    {"da", "Danish",
     "Skift sprogkontrollen for at vælge maskinoversættelser af værktøjstip, eller vælg den oprindelige engelske "
     "tekst. Værktøjstip giver vigtige oplysninger overalt i Zentrovue, og du kan altid se originalteksten ved at "
     "holde Shift eller Ctrl nede, før du holder musen over. Du kan også få oversatte menuer og, hvis dit sprog er "
     "kompakt, en oversat brugerflade. Du kan ændre indstillingerne under Indstillinger.",
     "Oversæt det meste af brugerfladen. Oversæt menuer. Oversæt scriptnavne."},
    {"nl", "Dutch",
     "Wijzig de taalkeuze om machinevertalingen van de knopinfo te kiezen, of kies het oorspronkelijke Engels. "
     "Knopinfo geeft overal in Zentrovue belangrijke informatie, en je ziet altijd de oorspronkelijke tekst door Shift "
     "of Ctrl ingedrukt te houden voordat je de muis erboven houdt. Je kunt ook vertaalde menu's krijgen en, als je "
     "taal compact is, een vertaalde gebruikersinterface. Je kunt de instellingen wijzigen in de Voorkeuren.",
     "Vertaal een groot deel van de gebruikersinterface. Vertaal menu's. Vertaal scriptnamen."},
    {"ph", "Filipino",
     "Baguhin ang kontrol ng Wika upang pumili ng mga makinang salin ng mga tooltip, o piliin ang orihinal na Ingles. "
     "Nagbibigay ang mga tooltip ng mahalagang impormasyon sa buong Zentrovue, at makikita mo palagi ang orihinal na "
     "teksto sa pagpindot ng Shift o Ctrl bago mag-hover. Maaari ka ring magkaroon ng isinaling mga menu, at kung "
     "maikli ang iyong wika, isinaling buong user interface. Mababago mo ang mga setting sa Preferences.",
     "Isalin ang karamihan ng user interface. Isalin ang mga menu. Isalin ang mga pangalan ng script."},
    {"fi", "Finnish",
     "Valitse Kieli-säätimellä työkaluvihjeiden konekäännökset tai alkuperäinen englanti. Työkaluvihjeet antavat "
     "tärkeää tietoa kaikkialla Zentrovuessa, ja näet alkuperäisen tekstin aina pitämällä Shift- tai Ctrl-näppäintä "
     "painettuna ennen kuin viet hiiren kohteen päälle. Voit saada myös käännetyt valikot ja, jos kielesi on tiivis, "
     "käännetyn käyttöliittymän. Voit muuttaa asetuksia Asetuksissa.",
     "Käännä suuri osa käyttöliittymästä. Käännä valikot. Käännä skriptien nimet."},
    {"fr", "French",
     "Modifiez la commande Langue pour choisir les traductions automatiques des info-bulles, ou choisissez l'anglais "
     "d'origine. Les info-bulles donnent des informations importantes dans tout Zentrovue, et vous pouvez toujours "
     "voir le texte d'origine en maintenant Maj ou Ctrl avant le survol. Vous pouvez aussi avoir des menus traduits "
     "et, si votre langue est compacte, une interface entièrement traduite. Vous pouvez modifier ces réglages dans "
     "les Préférences.",
     "Traduire une grande partie de l'interface. Traduire les menus. Traduire les noms des scripts."},
    {"de", "German",
     "Wählen Sie mit dem Sprachfeld maschinelle Übersetzungen der Tooltips oder das englische Original. Tooltips "
     "geben in ganz Zentrovue wichtige Hinweise, und Sie sehen den Originaltext jederzeit, wenn Sie vor dem Überfahren "
     "Umschalt oder Strg gedrückt halten. Sie können auch übersetzte Menüs wählen und, wenn Ihre Sprache kompakt ist, "
     "eine übersetzte Benutzeroberfläche. Sie können die Einstellungen in den Voreinstellungen ändern.",
     "Große Teile der Benutzeroberfläche übersetzen. Menüs übersetzen. Skriptnamen übersetzen."},
    {"el", "Greek",
     "Αλλάξτε το στοιχείο Γλώσσα για να επιλέξετε μηχανικές μεταφράσεις των αναδυόμενων συμβουλών ή το αρχικό "
     "αγγλικό κείμενο. Οι συμβουλές δίνουν σημαντικές πληροφορίες σε όλο το Zentrovue, και μπορείτε πάντα να δείτε "
     "το αρχικό κείμενο κρατώντας πατημένο το Shift ή το Ctrl πριν περάσετε το ποντίκι. Μπορείτε επίσης να έχετε "
     "μεταφρασμένα μενού και, αν η γλώσσα σας είναι σύντομη, μεταφρασμένο όλο το περιβάλλον. Μπορείτε να αλλάξετε "
     "τις ρυθμίσεις στις Προτιμήσεις.",
     "Μετάφραση μεγάλου μέρους του περιβάλλοντος. Μετάφραση μενού. Μετάφραση ονομάτων σεναρίων."},
    {"hi", "Hindi",
     "होवर टूलटिप्स के मशीनी अनुवाद चुनने के लिए भाषा नियंत्रण बदलें, या मूल अंग्रेज़ी चुनें। टूलटिप्स पूरे Zentrovue में "
     "महत्वपूर्ण जानकारी देते हैं, और होवर करने से पहले Shift या Ctrl दबाकर आप हमेशा मूल पाठ देख सकते हैं। आप अनूदित मेनू भी "
     "पा सकते हैं, और यदि आपकी भाषा संक्षिप्त है, तो अनूदित पूरा यूज़र इंटरफ़ेस भी। आप सेटिंग्स को प्राथमिकताओं में बदल सकते हैं।",
     "यूज़र इंटरफ़ेस का अधिकांश भाग अनुवाद करें। मेनू अनुवाद करें। स्क्रिप्ट नाम अनुवाद करें।"},
    {"it", "Italian",
     "Cambia il controllo Lingua per scegliere le traduzioni automatiche dei suggerimenti, oppure l'inglese originale. "
     "I suggerimenti danno informazioni importanti in tutto Zentrovue, e puoi sempre vedere il testo originale tenendo "
     "premuto Maiusc o Ctrl prima di passare il mouse. Puoi avere anche i menu tradotti e, se la tua lingua è "
     "compatta, l'intera interfaccia tradotta. Puoi cambiare le impostazioni nelle Preferenze.",
     "Traduci gran parte dell'interfaccia. Traduci i menu. Traduci i nomi degli script."},
    {"ja", "Japanese",
     "言語コントロールを変更して、ツールチップの機械翻訳か元の英語を選択します。ツールチップは Zentrovue "
     "全体で重要な情報を示します。ホバーする前に Shift または Ctrl を押したままにすると、いつでも原文を表示できます。"
     "メニューも翻訳でき、言語が簡潔であればユーザーインターフェース全体も翻訳できます。設定は環境設定で変更できます。",
     "ユーザーインターフェースの大部分を翻訳する。メニューを翻訳する。スクリプト名を翻訳する。"},
    {"ko", "Korean",
     "언어 컨트롤을 변경하여 도구 설명의 기계 번역을 선택하거나 원래 영어를 선택하십시오. 도구 설명은 Zentrovue 전체에서 "
     "중요한 정보를 제공하며, 마우스를 올리기 전에 Shift 또는 Ctrl 키를 누르고 있으면 언제든지 원문을 볼 수 있습니다. 번역된 "
     "메뉴도 사용할 수 있으며, 언어가 간결하다면 번역된 전체 사용자 인터페이스도 사용할 수 있습니다. 설정은 환경 설정에서 "
     "변경할 수 있습니다.",
     "사용자 인터페이스 대부분을 번역합니다. 메뉴를 번역합니다. 스크립트 이름을 번역합니다."},
    {"no", "Norwegian",
     "Endre språkvalget for å velge maskinoversettelser av verktøytips, eller velg den opprinnelige engelske teksten. "
     "Verktøytips gir viktig informasjon i hele Zentrovue, og du kan alltid se originalteksten ved å holde nede Shift "
     "eller Ctrl før du holder musen over. Du kan også få oversatte menyer og, hvis språket ditt er kompakt, et "
     "oversatt brukergrensesnitt. Du kan endre innstillingene under Innstillinger.",
     "Oversett det meste av brukergrensesnittet. Oversett menyer. Oversett skriptnavn."},
    {"pl", "Polish",
     "Zmień kontrolkę Język, aby wybrać tłumaczenia maszynowe podpowiedzi, lub wybierz oryginalny angielski. "
     "Podpowiedzi dają ważne informacje w całym Zentrovue, a oryginalny tekst zawsze zobaczysz, przytrzymując Shift "
     "lub Ctrl przed najechaniem myszą. Możesz mieć też przetłumaczone menu, a jeśli twój język jest zwięzły, "
     "przetłumaczony cały interfejs. Ustawienia możesz zmienić w Preferencjach.",
     "Tłumacz większość interfejsu. Tłumacz menu. Tłumacz nazwy skryptów."},
    {"pt", "Portuguese",
     "Altere o controlo Idioma para escolher traduções automáticas das dicas, ou escolha o inglês original. As dicas "
     "dão informações importantes em todo o Zentrovue, e pode sempre ver o texto original mantendo Shift ou Ctrl "
     "premido antes de passar o rato. Também pode ter menus traduzidos e, se o seu idioma for compacto, toda a "
     "interface traduzida. Pode alterar as definições nas Preferências.",
     "Traduzir grande parte da interface. Traduzir os menus. Traduzir os nomes dos scripts."},
    {"ro", "Romanian",
     "Schimbați controlul Limbă pentru a alege traducerile automate ale sfaturilor, sau alegeți engleza originală. "
     "Sfaturile oferă informații importante în tot Zentrovue și puteți vedea oricând textul original ținând apăsat "
     "Shift sau Ctrl înainte de a trece cu mouse-ul. Puteți avea și meniuri traduse și, dacă limba dvs. este "
     "compactă, întreaga interfață tradusă. Puteți schimba setările în Preferințe.",
     "Tradu o mare parte a interfeței. Tradu meniurile. Tradu numele scripturilor."},
    {"ru", "Russian",
     "Измените элемент «Язык», чтобы выбрать машинный перевод всплывающих подсказок, или оставьте исходный английский. "
     "Подсказки содержат важную информацию во всём Zentrovue, и вы всегда можете увидеть исходный текст, удерживая "
     "Shift или Ctrl перед наведением. Можно также перевести меню, а если ваш язык компактен, то и весь интерфейс. "
     "Эти параметры можно изменить в настройках.",
     "Перевести большую часть интерфейса. Перевести меню. Перевести названия скриптов."},
    {"es", "Spanish",
     "Cambie el control Idioma para elegir traducciones automáticas de la información sobre herramientas, o elija el "
     "inglés original. La información sobre herramientas da datos importantes en todo Zentrovue, y siempre puede ver "
     "el texto original manteniendo pulsada Mayús o Ctrl antes de pasar el ratón. También puede tener menús "
     "traducidos y, si su idioma es compacto, toda la interfaz traducida. Puede cambiar la configuración en las "
     "Preferencias.",
     "Traducir gran parte de la interfaz. Traducir los menús. Traducir los nombres de los scripts."},
    {"sv", "Swedish",
     "Ändra språkvalet för att välja maskinöversättningar av verktygstips, eller välj den ursprungliga engelska "
     "texten. Verktygstips ger viktig information i hela Zentrovue, och du kan alltid se originaltexten genom att "
     "hålla ned Skift eller Ctrl innan du för musen över. Du kan också få översatta menyer och, om ditt språk är "
     "kompakt, ett översatt användargränssnitt. Du kan ändra inställningarna under Inställningar.",
     "Översätt större delen av användargränssnittet. Översätt menyer. Översätt skriptnamn."},
    {"th", "Thai",
     "เปลี่ยนตัวควบคุมภาษาเพื่อเลือกคำแปลด้วยเครื่องของคำแนะนำเครื่องมือ หรือเลือกภาษาอังกฤษต้นฉบับ "
     "คำแนะนำเครื่องมือให้ข้อมูลสำคัญทั่วทั้ง Zentrovue และคุณสามารถดูข้อความต้นฉบับได้เสมอโดยกด Shift หรือ Ctrl "
     "ค้างไว้ก่อนวางเมาส์ คุณยังสามารถใช้เมนูที่แปลแล้ว และหากภาษาของคุณกระชับ ก็ใช้ส่วนติดต่อผู้ใช้ที่แปลแล้วทั้งหมดได้ "
     "คุณสามารถเปลี่ยนการตั้งค่าได้ในการกำหนดลักษณะ",
     "แปลส่วนติดต่อผู้ใช้ส่วนใหญ่ แปลเมนู แปลชื่อสคริปต์"},
    {"tr", "Turkish",
     "Araç ipuçlarının makine çevirilerini seçmek için Dil denetimini değiştirin veya özgün İngilizceyi seçin. Araç "
     "ipuçları Zentrovue'nun her yerinde önemli bilgiler verir ve fareyle üzerine gelmeden önce Shift veya Ctrl "
     "tuşunu basılı tutarak özgün metni her zaman görebilirsiniz. Çevrilmiş menüler de kullanabilir, diliniz kısaysa "
     "tüm kullanıcı arayüzünü çevirebilirsiniz. Ayarları Tercihler'de değiştirebilirsiniz.",
     "Kullanıcı arayüzünün çoğunu çevir. Menüleri çevir. Betik adlarını çevir."},
    {"uk", "Ukrainian",
     "Змініть елемент «Мова», щоб вибрати машинний переклад спливаючих підказок, або залиште оригінальну англійську. "
     "Підказки містять важливу інформацію в усьому Zentrovue, і ви завжди можете побачити оригінальний текст, "
     "утримуючи Shift або Ctrl перед наведенням. Можна також перекласти меню, а якщо ваша мова компактна, то й увесь "
     "інтерфейс. Ці параметри можна змінити в налаштуваннях.",
     "Перекласти більшу частину інтерфейсу. Перекласти меню. Перекласти назви скриптів."},
    {"vi", "Vietnamese",
     "Thay đổi mục Ngôn ngữ để chọn bản dịch máy của chú giải công cụ, hoặc chọn tiếng Anh gốc. Chú giải công cụ cung "
     "cấp thông tin quan trọng trong toàn bộ Zentrovue, và bạn luôn có thể xem văn bản gốc bằng cách giữ Shift hoặc "
     "Ctrl trước khi di chuột. Bạn cũng có thể dùng menu đã dịch và, nếu ngôn ngữ của bạn ngắn gọn, toàn bộ giao diện "
     "đã dịch. Bạn có thể thay đổi các thiết lập trong Tùy chọn.",
     "Dịch phần lớn giao diện người dùng. Dịch menu. Dịch tên tập lệnh."},
};

}  // namespace

// Gives the whole table for walking through, for instance to fill a list in the table's order. The
// table has no closing row, so valid indexes run from 0 to count - 1 and reading at count is out
// of bounds. The rows are constant data with static lifetime: the pointer stays good for the whole
// run and must not be freed. The texts are written directly in their own scripts, so in UTF-8
// their length in bytes is larger than in characters; "ä" takes two bytes and a Chinese character
// usually three.
const LanguageNote* LanguageNotes(int32_t& count) {
  // The size of the whole array divided by that of one row, worked out at compile time, so a new
  // row is counted without changing a number here. If a row took 32 bytes, the 26 rows would give
  // 832 / 32 = 26. This works because kNotes is a true array in this scope; on a pointer such as
  // the one returned below, the same division would give a wrong count.
  count = static_cast<int32_t>(sizeof kNotes / sizeof kNotes[0]);
  // The array turns into a pointer to its first row, the English one, and loses its length on the
  // way, which is why count is handed out separately.
  return kNotes;
}

// Looks for the English name of a language, not the name it has for itself: "German" finds the row
// with code "de", while "Deutsch" finds nothing. The comparison is exact, so "german" or a name
// with a trailing blank fails as well. The names differ from row to row, so the first match is the
// only one; a second row with the same name would never be reached.
const LanguageNote* FindLanguageNoteByName(const char* name) {
  // name is tested before strcmp, which must not be given null; a null name thus passes over the
  // rows and ends in the null result. The loop variable has to stay a reference: &n is then the
  // address of the row in the table, whereas the address of a copy would dangle after the return.
  for (const LanguageNote& n : kNotes)
    if (name && std::strcmp(n.name, name) == 0) return &n;
  // There is no fallback to the English row here, so a caller has to test for null before using
  // the note, and choose its own substitute.
  return nullptr;
}

// The counterpart for callers that hold a code instead of a name. Codes are compared whole and
// with case, so "pt" finds Portuguese but "PT" and "pt-BR" find nothing; a region suffix has to be
// cut off beforehand. The codes are the table's own spelling: Filipino is stored as "ph", so "fil"
// does not find it. Changing a code in the table therefore also changes what callers must pass.
const LanguageNote* FindLanguageNoteByCode(const char* code) {
  // A plain walk from the top is enough for a table this short, and it keeps the lookup
  // independent of the row order: rows can be moved or added without breaking it, which a binary
  // search by code would not allow, as the rows are not sorted by code.
  for (const LanguageNote& n : kNotes)
    if (code && std::strcmp(n.code, code) == 0) return &n;
  // Reached for an unknown, an empty or a null code alike; the result does not tell these cases
  // apart.
  return nullptr;
}
