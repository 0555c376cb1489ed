// The German console messages, by index, with exactly the placeholders of the English ones.
// Entries 37 and 127 are padded with dots to the columns that 32 and 126 print (7, 40 and 30
// console columns; an East Asian character takes two), and 35 heads the numbers of 34.
#include <iterator>

#include "Core/OS/Linux/LinuxStrings.h"

namespace Qorva {

// Holds the German text of the console messages as one flat constant table, where an entry's
// position is its only key. The texts are templates: numbered placeholders take the values, so
// German word order may differ from argument order, as in entry 215, where {1,n} stands before
// {0,s}. Some entries are pieces for others. Entries 5 and 124 carry menu items 1 and 7 with their
// own line ends and fit the first and last slots of menu 88. Entries 234 to 243 are clauses that
// fit after the colon in 201, 244 or 245. The check after the table ties its length to
// Strings::Count.
constinit const StaticString LANG_de[] = {
    /*   0 */ "\nHinzufügen des Remote-Servers abgebrochen.\n",
    /*   1 */ "Adresse:",
    /*   2 */ "Die Datei {0,s} liegt nicht im GZIP-Format vor.",
    /*   3 */ "Die Datei {0,s} ist kein GZIP-Archiv eines PostgreSQL-Dumps.",
    /*   4 */ "Die Datei {0,s} konnte nicht geöffnet werden.",
    /*   5 */ "(1)  Überwachung starten\n",
    /*   6 */ "Upload zu Brenvale wird gestartet...\n",
    /*   7 */ "Wird abgebrochen.\n",
    /*   8 */ "\nGeben Sie die Nummer des zu ändernden Rechners ein und drücken Sie die Eingabetaste, oder drücken Sie nur die Eingabetaste, um abzubrechen:\n",
    /*   9 */ "Der Server wird weiterhin als '{0,s}' bezeichnet.\n",
    /*  10 */ "\nGeben Sie die Dauer der Sitzung in Stunden ein (Standardwert 24):",
    /*  11 */ "Die Konfigurationsdatei des Arrays konnte nicht verarbeitet werden",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "Konsistenzproblem beim Laden der Collector-Datei - die Dateien stimmen nicht überein",
    /*  15 */ "Brenvale Collector (Version {0,s}) wird ausgeführt.\n",
    /*  16 */ "Kommunikation mit dem Remote-Server abgebrochen.\n",
    /*  17 */ "Verbindung zum Brenvale-Upload-Dienst hergestellt...\n",
    /*  18 */ "Verbindung zum Remote-Server '{0,s}' wird hergestellt... \n",
    /*  19 */ "\nVerbindung zum Brenvale-Upload-Dienst unterbrochen\n",
    /*  20 */ "Geben Sie Ihre Kontaktdaten an.\n"
              "Sie werden in die erzeugte Datendatei eingebettet.\n",
    /*  21 */ "CPU: {0,f,0,1} %\n\n",
    /*  22 */ "Möchten Sie am Ende der Sitzung eine unkomprimierte XML-Datei erstellen (ja/nein)?",
    /*  23 */ "ZELVAN-Paketdatei {0,s} wird erstellt...",
    /*  24 */ "Brenvale_TroubleshootingTrace.txt",
    /*  25 */ "Brenvale_TroubleshootingTrace{0,u}.txt",
    /*  26 */ "Debug-Ablaufverfolgung wird in {0,s} ausgegeben\n",
    /*  27 */ "",
    /*  28 */ "Das Verzeichnis {0,s} existiert nicht.\n",
    /*  29 */ "{0,n} physische Laufwerke auf dem Server '{1,s}' gefunden.\n",
    /*  30 */ "WARNUNG: {0,s} {1,s} wird bereits überwacht!\n",
    /*  31 */ "Frei: {0,f,0,2} GB\n",
    /*  32 */ "{0,s,40}{1,s,30}\n",
    /*  33 */ "{0,s} {1,s} wurde aus der Liste entfernt.\n\n",
    /*  34 */ "{0,s,11} {1,f,11,1} {2,f,11,1} {3,f,11,1} {4,f,11,1}\n",
    /*  35 */ "Laufwerk           Lese-E/As pro Sek.     Schreib-E/As pro Sek.    Lese-Latenz  Schreib-Latenz\n",
    /*  36 */ "Größe: {0,f,0,2} GB\n",
    /*  37 */ "Rechner.................................Laufwerk......................\n",
    /*  38 */ "\nDie folgenden Laufwerke werden überwacht:\n",
    /*  39 */ "Belegt: {0,f,0,2} GB\n",
    /*  40 */ "Brenvale_Configuration.xml",
    /*  41 */ "\nAlle gesammelten Informationen werden in diesem Konto veröffentlicht.\n"
              "Vorname: {0,s}\n"
              "Nachname: {1,s}\n"
              "Firma: {2,s}\n"
              "Dieser Collector wurde in Ihrem Auftrag von einem Systemberater erstellt.\n"
              "Vorname: {3,s}\n"
              "Nachname: {4,s}\n"
              "Firma: {5,s}\n"
              "E-Mail: {6,s}\n"
              "Alle Informationen, die Sie sammeln, werden für das Brenvale-Konto dieses Beraters freigegeben.\n"
              "Möchten Sie fortfahren?  (ja/nein):",
    /*  42 */ "Bitte bestätigen Sie Ihre Identität.\n"
              "Alle gesammelten Informationen werden in diesem Konto veröffentlicht.\n"
              "Vorname: {0,s}\n"
              "Nachname: {1,s}\n"
              "Firma: {2,s}\n"
              "Sind diese Angaben richtig? (ja/nein):",
    /*  43 */ "Brenvale_STDOUT",
    /*  44 */ "Die Verbindung zu den Brenvale-Webservern ist während der Erfassung abgebrochen.\n"
              "Einige oder alle Ihrer Daten wurden möglicherweise nicht an Ihr Brenvale-Konto übermittelt.\n"
              "Melden Sie sich mit einem Browser bei der Brenvale-Webanwendung an und übermitteln Sie die ZELVAN-Datendatei manuell.\n"
              "URL der Brenvale-Webanwendung:\n"
              "{0,s}\n"
              "Ihre Datendatei: {1,s}\n",
    /*  45 */ "Geben Sie ja ein, wenn Brenvale eine sichere Verbindung (HTTPS) zu den Quendra-Servern herstellen und Ihre Daten schon während der Erfassung an Ihr Brenvale-Konto übermitteln soll.\n"
              "Geben Sie andernfalls nein ein, um Ihre Daten stattdessen in einer Datei zu speichern, die Sie später manuell zur Verarbeitung an die Brenvale-Webserver übermitteln müssen.\n"
              "Quendra empfiehlt, ja einzugeben.  (ja/nein):",
    /*  46 */ "Die Daten des Collector-Laufs wurden erfolgreich an Ihr Brenvale-Onlinekonto übermittelt:\n"
              "Vorname: {0,s}\n"
              "Nachname: {1,s}\n"
              "Firma: {2,s}\n",
    /*  47 */ "Brenvale wird als Hintergrundprozess losgelöst von dieser Shell ausgeführt.\n"
              "Weitere Ausgaben werden in der Datei '{0,s}' protokolliert.\n"
              "Nach erfolgreichem Abschluss wird die Datei '{1,s}' erzeugt.\n",
    /*  48 */ "Brenvale wird als Vordergrundprozess in dieser Shell ausgeführt.\n"
              "Wenn diese Shell vor dem Ende der Erfassung geschlossen wird, wird der Brenvale-Prozess beendet und alle erfassten Daten gehen verloren.\n"
              "Nach erfolgreichem Abschluss wird die Datei '{0,s}' erzeugt.\n",
    /*  49 */ "E/A-Fehler beim Erstellen der endgültigen Datei!\n",
    /*  50 */ "Beim Erstellen der ZELVAN-Paketdatei ist ein unerwarteter Fehler aufgetreten.\n",
    /*  51 */ "Indem Sie unten ja eingeben, bestätigen Sie, dass Sie die Bedingungen des EULA in der mit diesem Tool gelieferten Datei EULA_all.pdf gelesen haben und akzeptieren und dass Sie die Bedingungen des Hinweises zur Telemetrie-Software in der mit diesem Tool gelieferten Datei Brenvale_TelemetryNotice.pdf gelesen haben und akzeptieren.\n"
              "Wenn Sie eine der Bedingungen nicht akzeptieren, geben Sie bitte nein ein.\n"
              "(ja/nein):",
    /*  52 */ "Die Sitzung muss zwischen 4 Stunden und 168 Stunden (1 Woche) dauern.\n",
    /*  53 */ "Erweiterte Sitzungen von bis zu 168 Stunden (1 Woche) wurden aktiviert.\n"
              "Führen Sie Sitzungen von mehr als 24 Stunden nur auf Anraten eines von Quendra zertifizierten Speicherexperten durch.\n",
    /*  54 */ "Verbindung zum Arvel-Speicherarray fehlgeschlagen: {0,s}",
    /*  55 */ "Verbindung zum Strelvo-System fehlgeschlagen: {0,s}",
    /*  56 */ "Verbindung zum Remote-Server fehlgeschlagen.\n",
    /*  57 */ "Brenvale konnte die Datei '{0,s}' zum Protokollieren der Ausgabe im Hintergrundbetrieb nicht öffnen.\n",
    /*  58 */ "Die ZELVAN-Paketdatei konnte nicht erstellt werden.\n",
    /*  59 */ "Brenvale konnte im Ordner '{0,s}' keine temporäre Datei erstellen.\n",
    /*  60 */ "Der Brenvale Collector konnte im Verzeichnis '{0,s}' keine temporäre Datei erstellen.",
    /*  61 */ "Der Brenvale Collector konnte im Ordner {0,s} keine Protokolldatei öffnen.\n"
              "Ihr Benutzerkonto benötigt Schreibrechte für dieses Verzeichnis.\n",
    /*  62 */ "Für {0,s} wurden keine Geräte erkannt.  Diese Kernelversion und/oder die Konfiguration dieses Systems wird noch nicht unterstützt.",
    /*  63 */ "Fehler: Fork des Prozesses fehlgeschlagen.  Pseudo-Terminal kann nicht erstellt werden.\n",
    /*  64 */ "Fehler: /dev/ptmx konnte nicht geöffnet werden.  Pseudo-Terminal kann nicht erstellt werden.\n",
    /*  65 */ "Das Verzeichnis {0,s} konnte nicht geöffnet werden.\n",
    /*  66 */ "Die Datei {0,s}: {1,s} konnte nicht zum Lesen geöffnet werden.\n",
    /*  67 */ "Brenvale konnte den Befehl sar auf dem Server '{0,s}' nicht ausführen.\n",
    /*  68 */ "falsch",
    /*  69 */ "Die Datei existiert nicht: {0,s}\n"
              "Bitte versuchen Sie es mit dem richtigen Dateinamen erneut.",
    /*  70 */ "{0,s} wurde erzeugt.\n",
    /*  71 */ "\nAbfragesitzung beendet.  Die Datei '{0,s}' wird fertiggestellt...\n",
    /*  72 */ "Das Verzeichnis existiert nicht: {0,s}\n"
              "Bitte versuchen Sie es mit dem richtigen Verzeichnispfad erneut.",
    /*  73 */ "Freier Speicher {0,f,0,1} KB\n",
    /*  74 */ "Fehler: grantpt auf '/dev/ptmx' fehlgeschlagen, errno={0,n}.  Pseudo-Terminal kann nicht erstellt werden.\n",
    /*  75 */ "Datei {0,s} wird ignoriert...\n",
    /*  76 */ "Die Adresse {0,s} ist keine gültige Netzwerkadresse.",
    /*  77 */ "Ungültiges Befehlszeilenargument:  '{0,s}' ist kein gültiges Argument.\n",
    /*  78 */ "Das Format der Datei {0,s} ist ungültig.",
    /*  79 */ "Die angegebene E-Mail-Adresse hat kein gültiges Format.  Bitte versuchen Sie es erneut.\n",
    /*  80 */ "Die Datei ArrayConfig.xml konnte nicht aus der Ferrow-ZIP-Datei extrahiert werden: {0,s}",
    /*  81 */ "FEHLER:  Brenvale konnte keinen Datensatz in eine temporäre Datei schreiben. Versuchen Sie es erneut.",
    /*  82 */ "Der Collector hat beim Schreiben in eine temporäre Datei einen unerwarteten E/A-Fehler festgestellt.",
    /*  83 */ "Die Sitzungsdauer bleibt unverändert.\n\n",
    /*  84 */ "Erfassung fehlgeschlagen.\n",
    /*  85 */ "Sie haben gewählt, den Namen von {0,s} zu ändern.\n",
    /*  86 */ "Der Server '{0,s}' wurde in '{1,s}' umbenannt.\n",
    /*  87 */ "({0,n}) {1,s}\n",
    /*  88 */ "Wählen Sie eine der folgenden Optionen, indem Sie die Taste in Klammern drücken:\n"
              "{0,s} (2)  Ausgabedateinamen ändern. (derzeit {1,s})\n"
              " (3)  Sitzungsdauer ändern. (derzeit {2,n} Stunden)\n"
              " (4)  Tabelle der zu überwachenden Rechner und Laufwerke anzeigen.\n"
              " (5)  Remote-Rechner hinzufügen, der über eine Remote-Shell überwacht wird.\n"
              " (6)  Namen eines Rechners ändern, um seine Identität zu verbergen.\n"
              " {3,s} (8)  Beenden.\n",
    /*  89 */ "Die Gantrell-Datenbankdatei brondi_db.bin fehlt.\n",
    /*  90 */ "Im Ordner fehlen erforderliche TARVO-Dateien.\n",
    /*  91 */ "BTP-, TTP- oder DCF-Telemetriedateien zur Leistung fehlen.\n",
    /*  92 */ "Möchten Sie dieses Laufwerk während der Sitzung überwachen (ja/nein)?",
    /*  93 */ "Geben Sie den neuen Namen ein (oder drücken Sie die Eingabetaste, um abzubrechen):",
    /*  94 */ "\nNeuer Ausgabedateiname:",
    /*  95 */ "\nDie Überwachungsliste enthält keine Rechner.\n\n",
    /*  96 */ "Es wurde kein Laufwerk entfernt.\n\n",
    /*  97 */ "Es wurden keine Einträge aufgezeichnet.  Ohne Einträge kann keine ZELVAN-Datei erzeugt werden.\n",
    /*  98 */ "Fehler: Die Umgebungsvariable PATH ist nicht gesetzt.\n",
    /*  99 */ "Fehler:  'ssh' wurde auf diesem Rechner nicht gefunden.\n"
              "Der Brenvale Collector benötigt ssh, um sich mit anderen Rechnern zu verbinden.\n",
    /* 100 */ "\nKeine Antwort über die SSH-Verbindung.  Drücken Sie STRG-C zum Abbrechen...\n",
    /* 101 */ "Der verfügbare Speicherplatz unter dem Pfad '{0,s}' reicht nicht aus. Brenvale benötigt für temporäre Dateien mindestens {1,f,0,1} MB freien Speicherplatz.\n",
    /* 102 */ "Auf dem Server '{0,s}' läuft das Betriebssystem '{1,s}'. Dieses Betriebssystem wird von Brenvale derzeit nicht unterstützt.\n",
    /* 103 */ "Oracle-Dateien werden gesammelt...\n",
    /* 104 */ "Ausgabedateiname geändert in '{0,s}'\n",
    /* 105 */ "Ausgabedateiname geändert.\n",
    /* 106 */ "Der Ausgabedateiname bleibt unverändert: {0,s}.\n\n",
    /* 107 */ "Passwort:",
    /* 108 */ "\nPhysisches Laufwerk gefunden: {0,s}\n",
    /* 109 */ "\n{0,s}\n",
    /* 110 */ "Drücken Sie eine beliebige Taste, um fortzufahren.",
    /* 111 */ "",
    /* 112 */ "Firmenname des Kontakts eingeben:",
    /* 113 */ "\nLaufwerk {0,s} wurde zur Überwachungsliste hinzugefügt.\n",
    /* 114 */ "\n{0,s} wird ignoriert.\n",
    /* 115 */ "E-Mail-Adresse des Kontakts eingeben (erforderlich):",
    /* 116 */ "Vorname des Kontakts eingeben (Eingabetaste, um keine weiteren Kontaktdaten einzugeben):",
    /* 117 */ "Geben Sie den Pfad zu einem Ordner für temporäre Daten mit mindestens {0,f,0,1} MB freiem Speicherplatz an:",
    /* 118 */ "Nachname des Kontakts eingeben:",
    /* 119 */ "Telefonnummer des Kontakts eingeben:",
    /* 120 */ "Führen Sie Brenvale in dieser Shell aus, damit Sie die Ausgabe während der Erfassung verfolgen können.\n"
              "Damit die Shell nicht vor dem Ende des Prozesses geschlossen wird, können Sie Brenvale auch als Hintergrundprozess (Daemon) ausführen.\n"
              "Möchten Sie Brenvale als Hintergrundprozess losgelöst von dieser Shell ausführen?  (ja/nein)",
    /* 121 */ "Die Datei {0,s}: {1,s} konnte nicht gelesen werden.  E/A-Fehler.\n",
    /* 122 */ "Verbindung wird wiederhergestellt...",
    /* 123 */ "Unerwarteter Fehler in der SSH-Verbindung zum Server '{0,s}'. Versuchen Sie es erneut.",
    /* 124 */ "(7)  Ein Laufwerk aus der Liste der zu überwachenden Laufwerke entfernen.\n",
    /* 125 */ "\nGeben Sie den Index des zu entfernenden Laufwerks ein und drücken Sie die Eingabetaste, oder drücken Sie nur die Eingabetaste, um abzubrechen:\n",
    /* 126 */ "{0,u,3}    {1,s,40}{2,s,30}\n",
    /* 127 */ "Index..Rechner.................................Laufwerk......................\n",
    /* 128 */ "Möchten Sie die Erkennungskonfiguration verwenden, die bei der letzten Verwendung von Brenvale gespeichert wurde? (ja/nein)",
    /* 129 */ "\nSystem wird durchsucht...\n",
    /* 130 */ "Die Brenvale-Collector-Anwendung ist an der Adresse 0x{0,x64} unerwartet abgestürzt. Falls eine Ablaufverfolgungsdatei erstellt wurde, senden Sie sie an Quendra, um umgehend Unterstützung zu erhalten.",
    /* 131 */ "{0,n} Server und {1,n} Laufwerk(e).\n",
    /* 132 */ "\n\nDie Überwachungssitzung ist abgeschlossen.\n",
    /* 133 */ "Die Sitzungsdauer wurde auf {0,u} Stunden festgelegt.\n\n",
    /* 134 */ "Die Sitzung muss zwischen 4 Stunden und 24 Stunden dauern.\n",
    /* 135 */ "\n\nSitzung wird gestartet.  Die Ergebnisse der Leistungsabfragen werden alle zwei Minuten angezeigt.\n",
    /* 136 */ "Sitzung gestartet am {0,s}.  Noch {1,u} Stunden und {2,u} Minuten...\n",
    /* 137 */ "\nZELVAN-Paketdatei erstellt: {0,s}\n",
    /* 138 */ "Möchten Sie den Server {0,s} ignorieren und fortfahren (ja/nein)?",
    /* 139 */ "\nDer Collector arbeitet über eine SSH-Verbindung, die Sie zu dem zu überwachenden Rechner herstellen.\n"
              "{0,s} wird verwendet.\n"
              "Geben Sie die SSH-Befehlszeile ein, mit der Sie sich mit dem Remote-Rechner verbinden würden:\n"
              "   Beispiel:  ssh server01.example.com\n"
              "              ssh admin@server01.example.com\n\n",
    /* 140 */ "{0,s} ist ein VMware-ESX-Server.  Brenvale unterstützt nur die Kommunikation mit vCenter-Servern.",
    /* 141 */ "Geben Sie die sudo-Anmeldedaten für {0,s} ein oder lassen Sie das Feld leer, um diesen Schritt zu überspringen.\n"
              "Hinweis: Wenn Sie diesen Schritt überspringen, sind einige Daten möglicherweise nicht verfügbar.\n"
              "[sudo] Passwort:",
    /* 142 */ "\nDie Shell-Sitzung wird übernommen.  Bitte warten Sie, während Brenvale die Laufwerkskonfiguration ermittelt...\n",
    /* 143 */ "Fehler: Der Brenvale Collector konnte keine temporäre Datei zum Schreiben öffnen.\n",
    /* 144 */ "wahr",
    /* 145 */ "Die Datei '{0,s}' kann nicht erstellt werden.  Überprüfen Sie die Berechtigungen und den Pfad.\n",
    /* 146 */ "\nEs wird nur die eigentliche Datei {0,s} erzeugt.\n\n",
    /* 147 */ "\nZusätzlich wird eine unkomprimierte Datei {0,s}.xml erzeugt.\n\n",
    /* 148 */ "\nSie können am Ende der Sitzung eine zusätzliche Datei erstellen.\n"
              "Diese Datei enthält die unkomprimierten XML-Daten, die in der eigentlichen Datei {0,s} enthalten sind.\n"
              "Mit dieser Datei können Sie die Daten aus Sicherheitsgründen prüfen.\n",
    /* 149 */ "Unerwartetes Dateiformat in {0,s}: Datei {1,s}.\n",
    /* 150 */ "Unerwartete Antwort vom Arvel-Speicherarray: {0,s}",
    /* 151 */ "\nUnerwartete Antwort.  Bitte versuchen Sie es erneut.\n",
    /* 152 */ "Unerwartete Antwort vom Strelvo-System: {0,s}",
    /* 153 */ "Der Linux Collector unterstützt das Kopieren von Archivdateien nur ab Arvel-Firmware 4.2.",
    /* 154 */ "Das Herunterladen der Arvel-Archivdatei ist fehlgeschlagen.",
    /* 155 */ "Keine LUNs auf Blockebene gefunden.  Brenvale unterstützt für Berichte derzeit nur LUNs auf Blockebene.",
    /* 156 */ "Leistungsarchivdateien werden kopiert: {0,f,0,1}% abgeschlossen.",
    /* 157 */ "Für Firmware-Versionen vor 4.2 muss SSH aktiviert sein",
    /* 158 */ "Fehler: unlockpt auf '/dev/ptmx' fehlgeschlagen, errno={0,n}.  Pseudo-Terminal kann nicht erstellt werden.\n",
    /* 159 */ "Brenvale does not yet support Arvel software version 5.0",
    /* 160 */ "\n\nUpload der Brenvale-Projektdaten abgeschlossen.\n",
    /* 161 */ "\nMöchten Sie die Daten jetzt über eine verschlüsselte, sichere Verbindung über HTTPS/SSL (TCP-Port 443) zu Brenvale hochladen?  Geben Sie andernfalls nein ein, um die Daten in eine komprimierte, verschlüsselte ZELVAN-Paketdatei zu packen.  (ja/nein):",
    /* 162 */ "Aufruf: brenvale [OPTION]...\n\n"
              "  -a, --automate      nicht interaktiv arbeiten\n"
              "  -e, --extended      Sitzungen von bis zu 7 Tagen erlauben (nur auf Anraten eines von Quendra zertifizierten Speicherexperten verwenden)\n"
              "  -h, --help          diese Hilfe anzeigen\n"
              "  -y, --yestoall      alle gefundenen Laufwerke einbeziehen.\n"
              "  -n, --nowebservice  keine Webverbindung versuchen\n"
              "  --zelvan=filename   eine ZELVAN-Datei hochladen\n"
              "  --tarvo=folder\t\t  TARVO-Telemetriedateien in diesem Ordner verpacken\n"
              "  --ostrand=sqlgzfile eine Ostrand-Datei *sql.gz verpacken\n"
              "  --kelm=folder        einen Ordner mit KELM-Leistungsdateien verpacken\n"
              "  --strelvo           mit einem Strelvo-Cluster verbinden\n"
              "  --arvel             mit einem Arvel-Array verbinden\n\n",
    /* 163 */ "Bitte verwenden Sie diesen Collector nicht.\n"
              "Melden Sie sich stattdessen bei Ihrem Brenvale-Konto an und laden Sie einen neuen Collector herunter.\n"
              "Einen neuen Collector können Sie hier herunterladen:\n"
              "{0,s}\n",
    /* 164 */ "Benutzername:",
    /* 165 */ "nein",
    /* 166 */ "n",
    /* 167 */ "ja",
    /* 168 */ "j",
    /* 169 */ "IMPL-Dateien brondi_db.bin werden nicht unterstützt.",
    /* 170 */ "Die Gantrell-Version dieser Datei brondi_db.bin wird von Brenvale nicht unterstützt.",
    /* 171 */ "Die TARVO-Telemetriedatei {0,s} ist ungültig.",
    /* 172 */ "Die CAL-ID {0,s} fehlt in der Datei brondi_db.bin.",
    /* 173 */ "Es sind Telemetriedateien mit mehr als einer Cal-ID vorhanden.  Es wird nur eine Cal-ID unterstützt.",
    /* 174 */ "{0,s}.xml wurde erzeugt.\n",
    /* 175 */ "Liste der unterstützten Typen wird abgerufen...",
    /* 176 */ "Leistungsdaten für Entitäten werden abgerufen: {0,s}",
    /* 177 */ "",
    /* 178 */ "Die Verbindungen werden noch geschlossen: {0,s}\n",
    /* 179 */ "Freier Speicher nicht gelesen\n",
    /* 180 */ "CPU: nicht gelesen\n\n",
    /* 181 */ "Fehler: die erfasste Datei {0,s}.\n",
    /* 182 */ "{0,s} ist keine reguläre Datei (ein FIFO, ein Socket oder ein Gerät): sie kann nicht gelesen werden.\n",
    /* 183 */ "Der Lauf wurde beendet: Aus der Zufallsquelle des Systems konnte keine Zufallszahl gezogen werden.\n",
    /* 184 */ "Dem Programm gingen die offenen Dateien aus: Die Grenze für offene Dateien (ulimit -n) ist {0,s}. Erhöhen Sie sie und starten Sie erneut.\n",
    /* 185 */ "{0,s} ist ein Verzeichnis, keine reguläre Datei: es kann nicht gelesen werden.\n",
    /* 186 */ "Das Protokoll '{0,s}' konnte nicht erstellt werden: {1,s}.\n",
    /* 187 */ "Der Ordner des Protokolls '{0,s}' existiert nicht (entfernt oder nie angelegt): das Protokoll konnte darin nicht erstellt werden.\n",
    /* 188 */ "Die erfassten Einträge der Sitzung sind in '{0,s}' aufbewahrt.\n",
    /* 189 */ "Die Maschinen und Geräte der Sitzung sind in '{0,s}' aufbewahrt.\n",
    /* 190 */ "Ein Teil der Sitzungsdaten konnte nicht aufbewahrt werden: {0,s}.\n",
    /* 191 */ "Der Arbeitsordner '{0,s}' existiert nicht (entfernt oder nie angelegt): das Protokoll konnte darin nicht erstellt werden.\n",
    /* 192 */ "Der temporäre Ordner '{0,s}' existiert nicht (entfernt oder nie angelegt).\n",
    /* 193 */ "Der temporäre Ordner '{0,s}' existiert nicht (entfernt oder nie angelegt): das Protokoll wurde aus den Sitzungsdateien erstellt, die das Programm noch geöffnet hielt.\n",
    /* 194 */ "Die aufbewahrten Dateien sind nicht verschlüsselt: sie enthalten die Sitzungsdaten als Klartext, nur für ihren Eigentümer lesbar.\n",
    /* 195 */ "Messwerte dieser Abfrage gingen verloren: dem Programm gingen die offenen Dateien aus. Die Grenze für offene Dateien (ulimit -n) ist {0,s}.\n",
    /* 196 */ "{0,n} der {1,n} Abfragen der Sitzung verloren Messwerte, weil dem Programm die offenen Dateien ausgingen: die Grenze für offene Dateien (ulimit -n) ist {2,s}. Erhöhen Sie sie und starten Sie erneut.\n",
    /* 197 */ "Das Meta-Tag in '{0,s}' enthält keine Adresse des Upload-Dienstes (UploaderWebSeriviceUrl): es kann nichts hochgeladen werden.\n",
    /* 198 */ "Das Meta-Tag in '{0,s}' enthält keine Adresse des Erfassungs-Webdienstes (WebSeriviceUrl): die Sitzung kann ihre Daten nicht während der Erfassung senden und schreibt sie stattdessen in ihr Leistungsprotokoll.\n",
    /* 199 */ "{0,n} der {1,n} Abfragen der Sitzung verloren Messwerte, weil dem Programm die offenen Dateien ausgingen: die Grenze für offene Dateien (ulimit -n) war {2,s}, als Messwerte verloren gingen; jetzt ist sie {3,s}.\n",
    /* 200 */ "Der temporäre Ordner '{0,s}' konnte die Dateien des Protokolls nicht aufnehmen ({1,s}): das Protokoll wurde in seinem eigenen Ordner aus den Dateien der Sitzung erstellt, die das Programm noch geöffnet hielt.\n",
    /* 201 */ "Das Meta-Tag in '{0,s}' enthält eine Adresse des Upload-Dienstes (UploaderWebSeriviceUrl), die nicht verwendet werden kann: '{1,s}': {2,s}. Es wurde nichts gesendet.\n",
    /* 202 */ "Der Brenvale-Upload-Dienst unter '{0,s}' ist nicht erreichbar: {1,s}. Neuer Versuch...\n",
    /* 203 */ "Keine Verbindung zum Brenvale-Upload-Dienst unter '{0,s}': {1,s}.\n",
    /* 204 */ "Das Meta-Tag in '{0,s}' enthält eine Adresse des Upload-Dienstes (UploaderWebSeriviceUrl) mit Benutzername und Kennwort: '{1,s}'. Der Upload-Dienst nimmt kein Kennwort in seiner Adresse an, da sich der Collector mit seinem eigenen Zertifikat anmeldet: an {2,s} wurde nichts gesendet.\n",
    /* 205 */ "Die Adresse des Erfassungs-Webdienstes '{0,s}', angegeben durch '{1,s}', enthält Benutzername und Kennwort. Der Erfassungs-Webdienst nimmt kein Kennwort in seiner Adresse an, da sich der Collector mit seinem eigenen Zertifikat anmeldet: an {2,s} wurde nichts gesendet, und der Lauf endet.\n",
    /* 206 */ "Die Array-Adresse '{0,s}' enthält Benutzername und Kennwort. Geben Sie nur den Hostnamen oder die IP-Adresse des Arrays an, und Benutzername und Kennwort bei den Abfragen nach der Adresse. Es wurde nichts gesendet.\n",
    /* 207 */ "Die versteckte Datei '{0,s}' der Sitzung konnte nicht entfernt werden ({1,s}): sie enthält die Daten der Sitzung; entfernen Sie sie selbst.\n",
    /* 208 */ "{0,n} der {1,n} Abfragen der Sitzung verloren Messwerte, weil dem Programm die offenen Dateien ausgingen: die Grenze für offene Dateien (ulimit -n) war mindestens {2,s}, als Messwerte verloren gingen, und Messwerte gingen noch bei einer Grenze von {3,s} verloren; die jetzige Grenze von {4,s} reicht nicht aus. Erhöhen Sie sie und starten Sie erneut.\n",
    /* 209 */ "Server {0,s} hat keine Datensätze und ist nicht im Protokoll. Der gemeldete Fehler: {1,s}\n",
    /* 210 */ "Server {0,s} hat keine Datensätze und ist nicht im Protokoll: seine Abfrage war {1,n} Sekunden nach Beginn des Sitzungsendes nicht zurückgekommen.\n",
    /* 211 */ "Server {0,s} hat keine Datensätze und ist nicht im Protokoll: seine Abfragen kamen ohne einen Messwert seiner Maschine, Datenträger oder Schnittstellen zurück (die Ablaufverfolgung nennt jeweils die Ursache).\n",
    /* 212 */ "Server {0,s} hat keine Datensätze und ist nicht im Protokoll: keine seiner Abfragen kam zurück, bevor die Sitzung endete.\n",
    /* 213 */ "Der temporäre Ordner '{0,s}' nimmt keine Einträge der Sitzung mehr auf ({1,s}): die Sitzung läuft weiter und schreibt sie in den Ordner des Protokolls '{2,s}'.\n",
    /* 214 */ "Der temporäre Ordner '{0,s}' nimmt keine Einträge der Sitzung mehr auf ({1,s}), ebenso wenig der Ordner des Protokolls: die Sitzung läuft weiter und hält sie im Speicher (bis zu {2,n} MB), bis ein Ordner Platz hat.\n",
    /* 215 */ "Das Sitzungsende wartet bis zu {1,n} Sekunden auf die ersten Messwerte von {0,s}: seine Werkzeuge liefern sie eine Periode nach ihrem Start. Strg+C beendet dieses Warten sofort; das Protokoll wird dann ohne sie geschrieben, sobald die noch laufenden Abfragen, falls vorhanden, zurückgekommen sind (höchstens {2,n} Sekunden).\n",
    /* 216 */ "Die ersten Messwerte von {0,s} waren {1,n} Sekunden nach Beginn des Sitzungsendes nicht gekommen; die Sitzung endet ohne sie.\n",
    /* 217 */ "Datenträger {0,s} von Server {1,s} hat keine Datensätze und ist nicht im Protokoll: keine Abfrage lieferte einen Messwert davon (die Ablaufverfolgung nennt die Ursache).\n",
    /* 218 */ "Schnittstelle {0,s} von Server {1,s} hat keine Datensätze und ist nicht im Protokoll: keine Abfrage lieferte einen Messwert davon (die Ablaufverfolgung nennt die Ursache).\n",
    /* 219 */ "Server {0,s} ist ohne einen Messwert seiner CPU und seines freien Speichers im Protokoll: keine Abfrage las alle Messwerte seiner Maschine (die Ablaufverfolgung nennt die Ursache).\n",
    /* 220 */ "Freier Speicher nicht behalten\n",
    /* 221 */ "CPU: nicht behalten (ein Messwert dieser Abfrage konnte nicht gelesen werden)\n\n",
    /* 222 */ "Das Meta-Tag in '{0,s}' enthält eine Adresse des Upload-Dienstes (UploaderWebSeriviceUrl) mit Benutzername: '{1,s}'. Der Upload-Dienst nimmt keinen Benutzernamen in seiner Adresse an, da sich der Collector mit seinem eigenen Zertifikat anmeldet: an {2,s} wurde nichts gesendet.\n",
    /* 223 */ "Die Adresse des Erfassungs-Webdienstes '{0,s}', angegeben durch '{1,s}', enthält einen Benutzernamen. Der Erfassungs-Webdienst nimmt keinen Benutzernamen in seiner Adresse an, da sich der Collector mit seinem eigenen Zertifikat anmeldet: an {2,s} wurde nichts gesendet, und der Lauf endet.\n",
    /* 224 */ "Die Array-Adresse '{0,s}' enthält einen Benutzernamen. Geben Sie nur den Hostnamen oder die IP-Adresse des Arrays an, und Benutzername und Kennwort bei den Abfragen nach der Adresse. Es wurde nichts gesendet.\n",
    /* 225 */ "Der Erfassungs-Webdienst hat den Collector an '{0,s}' umgeleitet; das wurde abgelehnt: {1,s}. Dorthin wurde nichts gesendet.\n",
    /* 226 */ "Der Brenvale-Upload-Dienst hat den Collector an '{0,s}' umgeleitet; das wurde abgelehnt: {1,s}. Dorthin wurde nichts gesendet.\n",
    /* 227 */ "Das Arvel-Speicherarray hat seine Anmeldung an '{0,s}' umgeleitet; das wurde abgelehnt: {1,s}. Dorthin wurde nichts gesendet.",
    /* 228 */ "die Adresse enthält Benutzername und Kennwort",
    /* 229 */ "die Adresse enthält einen Benutzernamen",
    /* 230 */ "die Adresse verwendet kein https",
    /* 231 */ "die Adresse ist nicht gültig",
    /* 232 */ "die Adresse liegt auf einem anderen Server als das Array",
    /* 233 */ "Das Strelvo-System unter '{0,s}' ist nicht erreichbar: {1,s}. Neuer Versuch in {2,n} Sekunden (noch {3,n} Versuche)...\n",
    /* 234 */ "sie ist keine gültige http- oder https-URL",
    /* 235 */ "sie enthält ein Leerzeichen oder ein Steuerzeichen",
    /* 236 */ "sie nennt keinen Host",
    /* 237 */ "ihr Host ist weder ein Hostname noch eine IPv4-Adresse noch eine IPv6-Adresse in eckigen Klammern",
    /* 238 */ "ihr Host enthält eine IPv6-Zone (den Teil nach '%25'), über die der Collector keine Verbindung aufbaut",
    /* 239 */ "ihr Port ist keine Zahl von 1 bis 65535",
    /* 240 */ "auf ihren Port folgt etwas anderes als '/', '?' oder '#'",
    /* 241 */ "ein '@' nach ihrem Host kann ein Kennwort beenden oder zu ihrem Pfad gehören, daher ist unklar, welchen Host sie nennt: schreiben Sie ein '@' in einem Pfad als %40 und ein '/' in einem Kennwort als %2F",
    /* 242 */ "sie enthält einen Pfad, und die Adresse eines Arrays hat keinen",
    /* 243 */ "sie ist eine URL, gefragt ist aber nur der Hostname oder die IP-Adresse des Arrays",
    /* 244 */ "Die Adresse des Erfassungs-Webdienstes '{0,s}', angegeben durch '{1,s}', kann nicht verwendet werden: {2,s}. Es wurde nichts gesendet, und der Lauf endet.\n",
    /* 245 */ "Die Array-Adresse '{0,s}' kann nicht verwendet werden: {1,s}. Geben Sie nur den Hostnamen oder die IP-Adresse des Arrays an, mit ':' und dem Port, wenn er nicht 443 ist. Es wurde nichts gesendet.\n",
    /* 246 */ "Das Meta-Tag in '{0,s}' enthält eine Adresse der Brenvale-Webanwendung (AppUrl), die nicht verwendet werden kann: '{1,s}': {2,s}.\n",
    /* 247 */ "Die Brenvale-Webserver unter '{0,s}' waren nicht erreichbar: {1,s}.\nKeine Ihrer Daten wurden an Ihr Brenvale-Konto übertragen.\nBitte melden Sie sich mit einem Browser bei der Brenvale-Webanwendung an und übertragen Sie die ZELVAN-Datendatei manuell.\nDie URL der Brenvale-Webanwendung:\n{2,s}\nIhre Datendatei: {3,s}\n",
    /* 248 */ "Strg+C: Das Sitzungsende wartet nicht länger auf die Server; das Protokoll wird jetzt mit dem Gesammelten geschrieben, und was ihm fehlt, wird genannt.\n",
    /* 249 */ "Stoppsignal: Das Sitzungsende wartet höchstens noch {0,n} Sekunden auf die Server und schreibt dann das Protokoll mit dem Gesammelten.\n",
    /* 250 */ "Die Verbindungen zu den Servern werden geschlossen, bitte warten.\n",
    /* 251 */ "sie verwendet einfaches http, der Dienst wird aber nur über https erreicht: die Anmeldedaten und Daten des Collectors gingen unverschlüsselt über das Netz. Schreiben Sie die Adresse mit https://",
    /* 252 */ "ihr Host liest sich als Zahl, ist aber nicht als vier Dezimalzahlen von 0 bis 255 ohne führende Nullen geschrieben: eine führende Null, Hexadezimalzahlen oder weniger als vier Zahlen erreichen eine andere Adresse, als sie zu nennen scheinen. Schreiben Sie eine IPv4-Adresse als vier Dezimalzahlen, etwa 192.0.2.10",
    /* 253 */ "ihr Hostname enthält Bytes, die kein UTF-8-Text sind, und nennt keinen Host",
    /* 254 */ "ihr Hostname ist kein ASCII: schreiben Sie seine ASCII-Form, in der jeder Teil, der kein ASCII ist, mit xn-- beginnt",
    /* 255 */ "sie ist leer oder besteht nur aus Leerzeichen",
    /* 256 */ "vor ihrem Pfad steht ein '\\', das manche Leser als Beginn des Pfads und andere als Teil eines Benutzernamens oder Kennworts lesen, daher ist unklar, welchen Host sie nennt: schreiben Sie '/' für den Beginn eines Pfads und %5C für ein '\\' in einem Kennwort",
    /* 257 */ "sie hat zwei Ports: auf ihren Port folgen ein zweites ':' und eine Zahl",
    /* 258 */ "Die Eingabe endete, bevor Adresse, Benutzername und Kennwort des Arrays angegeben waren: Es wurde nichts gesendet.\n",
    /* 259 */ "Das Sitzungsende wartet bis zu {1,n} Sekunden auf die laufenden Abfragen von {0,s}, damit das Protokoll sie enthält. Nach Strg+C wartet es höchstens noch {2,n} Sekunden, nach einem weiteren Strg+C nicht mehr; das Protokoll wird dann ohne das geschrieben, was nicht zurückkam.\n",
    /* 260 */ "Strg+C: Das Sitzungsende wartet nur noch auf die laufenden Abfragen von {0,s}, und auf diese höchstens noch {1,n} Sekunden; das Protokoll wird dann mit dem Gesammelten geschrieben. Ein weiteres Strg+C beendet auch dieses Warten.\n",
    /* 261 */ "\n{0,s}: noch keine Messwerte; seine Werkzeuge liefern die ersten eine Periode nach ihrem Start, um {1,s}.\n",
    /* 262 */ "Die Abfrage von Server {0,s}, die bei Beginn des Sitzungsendes lief, war {1,n} Sekunden danach nicht zurückgekommen; das Protokoll wird ohne diese Abfrage geschrieben.\n",
    /* 263 */ "Der Brenvale-Upload-Dienst unter '{0,s}' ist fehlgeschlagen: {1,s}. Neuer Versuch...\n",
    /* 264 */ "Der Upload zum Brenvale-Upload-Dienst unter '{0,s}' wurde beendet: {1,s}.\n",
    /* 265 */ "Der Erfassungs-Webdienst unter '{0,s}' wird aufgegeben: {1,s}. Die Sitzung läuft ohne ihn weiter und behält ihre Daten in der Datei '{2,s}' (oder unter dem Namen, den das Sitzungsende nennt, falls dieser dann vergeben ist), die manuell zu übermitteln ist; das Sitzungsende sagt es erneut.\n",
    /* 266 */ "Die Brenvale-Webserver unter '{0,s}' haben die Daten der Sitzung nicht angenommen: {1,s}.\nKeine Ihrer Daten wurden an Ihr Brenvale-Konto übertragen.\nBitte melden Sie sich mit einem Browser bei der Brenvale-Webanwendung an und übertragen Sie die ZELVAN-Datendatei manuell.\nDie URL der Brenvale-Webanwendung:\n{2,s}\nIhre Datendatei: {3,s}\n",
    /* 267 */ "Die Brenvale-Webserver unter '{0,s}' haben aufgehört, die Daten der Sitzung anzunehmen: {1,s}.\nEinige oder alle Ihrer Daten wurden möglicherweise nicht an Ihr Brenvale-Konto übermittelt.\nBitte melden Sie sich mit einem Browser bei der Brenvale-Webanwendung an und übertragen Sie die ZELVAN-Datendatei manuell.\nDie URL der Brenvale-Webanwendung:\n{2,s}\nIhre Datendatei: {3,s}\n",
    /* 268 */ "Das Arvel-Speicherarray {0,s} konnte nicht gelesen werden: {1,s}.",
    /* 269 */ "Das Strelvo-System {0,s} konnte nicht gelesen werden: {1,s}.",
    /* 270 */ "Das Strelvo-System unter '{0,s}' ist fehlgeschlagen: {1,s}. Neuer Versuch in {2,n} Sekunden (noch {3,n} Versuche)...\n",
    /* 271 */ "Der Erfassungs-Webdienst unter '{0,s}' ist fehlgeschlagen: {1,s}. Die Daten der Sitzung warten und werden bei der nächsten Übertragung erneut gesendet.\n",
    /* 272 */ "Der Erfassungs-Webdienst unter '{0,s}' hat den Collector an '{1,s}' weitergeleitet ({2,s}).\n",
    /* 273 */ "Der Brenvale-Upload-Dienst unter '{0,s}' hat den Upload an '{1,s}' weitergeleitet.\n",
    /* 274 */ "Die Abfrage von Server {0,s} ist nicht im Protokoll: der Server wurde während der Abfrage aufgegeben.\n",
    /* 275 */ "\nDie Abfrage von Server {0,s} hat keinen Messwert der Maschine oder der Datenträger gelesen (die Ablaufverfolgung nennt die Ursache).\n",
    /* 276 */ "Das Arvel-Speicherarray {0,s} hat seine Anmeldung mit HTTP {1,n} {2,s} beantwortet, einer Umleitung an '{3,s}'.\n",
    /* 277 */ "ihr Host ist eine IPv4-Adresse mit einem abschließenden Punkt, die der Resolver als Namen nachschlägt, nicht als die Adresse: Schreiben Sie die Adresse ohne den abschließenden Punkt, etwa 192.0.2.10",
    /* 278 */ "\nDie Anmeldung an {0,s} wartet an der Zeile oben, die eine Frage sein kann: Der Collector tippt nur an der Eingabeaufforderung der Shell. Ist diese Zeile die Eingabeaufforderung der Shell, drücken Sie die Eingabetaste auf einer leeren Zeile; sonst beantworten Sie sie.",
    /* 279 */ "\nDie Anmeldung an {0,s} zeigt seit {1,n} Sekunden nichts: Der Collector tippt nur an der Eingabeaufforderung der Shell, sobald der Host sie zeigt. Fragt der Host etwas, das er nicht zeigt (ein Passwort ohne Echo), beantworten Sie es; sonst warten Sie oder drücken Sie Strg-C zum Abbrechen.",
    /* 280 */ "Die Sitzung endete vorzeitig: alle Server wurden aufgegeben ({0,s}). Der Lauf endet unvollständig (Exit-Status 2).\n",
    /* 281 */ "Während der Sitzung aufgegeben: {0,s}. Der Lauf endet unvollständig (Exit-Status 2).\n",
    /* 282 */ "\nDie Verbindung zu {0,s} ging verloren; die neue Anmeldung zeigt:\n",
    /* 283 */ "Die Brenvale-Webserver unter '{0,s}' haben die Sitzung des Collector-Laufs nicht beendet: {1,s}.\nDie während der Sitzung übermittelten Daten sind in Ihrem Brenvale-Konto angekommen; die Sitzung wird dort möglicherweise nicht als beendet angezeigt.\nIhre Datendatei enthält die ganze Sitzung, wie sie geschrieben wurde: {2,s}\n",
};
// The array is declared without a bound, so std::size counts the entries really written; with
// Strings::Count as the bound, the size would match whatever the list held and this check could
// not fail. The last index is 283, so Count has to be 284. A comma lost between two entries joins
// them and gives 283, and a stray comma inside a multi-line entry gives 285; both stop the build.
// Only the count is compared: two swapped entries, or one lost and one extra, still compile, so a
// new message must go at the same index here as in the other tables.
static_assert(std::size(LANG_de) == Strings::Count, "a missing entry would shift every later index");

} // namespace Qorva
