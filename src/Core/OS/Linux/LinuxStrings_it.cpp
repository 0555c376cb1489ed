// The Italian console messages, by index, with exactly the placeholders of the English ones.
// Entries 37 and 127 are padded with dots to the columns that 32 and 126 print (7, 40 and 30
// console columns; an East Asian character takes two), and 35 heads the numbers of 34.
#include <iterator>

#include "Core/OS/Linux/LinuxStrings.h"

namespace Qorva {

// Italian text table in which an entry's position is its message number, so entries may be
// reworded but not moved; the numbers in the margin are only comments. An empty entry such as 12
// still holds its slot. Placeholders name their argument by number, which lets a sentence reorder
// them: 259 prints {1,n} before {0,s}. Adjacent literals with no comma between them join into one
// entry, as in 20. Spacing matters in the table rows: the fields of 34 end at columns 11, 23, 35,
// 47 and 59, and the last four headings in 35 end at 23, 35, 47 and 59.
constinit const StaticString LANG_it[] = {
    /*   0 */ "\nAggiunta del server remoto annullata.\n",
    /*   1 */ "Indirizzo:",
    /*   2 */ "Il file {0,s} non è in formato GZIP.",
    /*   3 */ "Il file {0,s} non è un GZIP in formato dump PostgreSQL.",
    /*   4 */ "Impossibile aprire il file {0,s}.",
    /*   5 */ "(1)  Avvia il monitoraggio\n",
    /*   6 */ "Avvio del caricamento su Brenvale...\n",
    /*   7 */ "Annullamento in corso.\n",
    /*   8 */ "\nDigitare il numero della macchina da modificare e premere Invio, oppure premere solo Invio per annullare:\n",
    /*   9 */ "Il server continuerà a essere indicato come '{0,s}'.\n",
    /*  10 */ "\nImmettere la durata della sessione in ore (il valore predefinito è 24):",
    /*  11 */ "Impossibile elaborare il file di configurazione dell'array",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "Problema di coerenza durante il caricamento del file del collector - i file non corrispondono",
    /*  15 */ "Brenvale Collector (versione {0,s}) in esecuzione.\n",
    /*  16 */ "Comunicazione con il server remoto annullata.\n",
    /*  17 */ "Connesso al servizio di caricamento Brenvale...\n",
    /*  18 */ "Connessione al server remoto '{0,s}' in corso... \n",
    /*  19 */ "\nConnessione al servizio di caricamento Brenvale persa\n",
    /*  20 */ "Fornire le informazioni di contatto.\n"
              "Verranno incorporate nel file di dati risultante.\n",
    /*  21 */ "CPU: {0,f,0,1} %\n\n",
    /*  22 */ "Creare un file XML non compresso al termine della sessione (sì/no)?",
    /*  23 */ "Creazione del file di pacchetto ZELVAN {0,s}...",
    /*  24 */ "Brenvale_TroubleshootingTrace.txt",
    /*  25 */ "Brenvale_TroubleshootingTrace{0,u}.txt",
    /*  26 */ "Output della traccia di debug in {0,s}\n",
    /*  27 */ "",
    /*  28 */ "La directory {0,s} non esiste.\n",
    /*  29 */ "Identificati {0,n} dischi fisici sul server '{1,s}'.\n",
    /*  30 */ "ATTENZIONE: {0,s} {1,s} è già monitorato!\n",
    /*  31 */ "Libero: {0,f,0,2} GB\n",
    /*  32 */ "{0,s,40}{1,s,30}\n",
    /*  33 */ "{0,s} {1,s} rimosso dall'elenco.\n\n",
    /*  34 */ "{0,s,11} {1,f,11,1} {2,f,11,1} {3,f,11,1} {4,f,11,1}\n",
    /*  35 */ "Disco        IOPS lett.   IOPS scr.  Lat. lett.   Lat. scr.\n",
    /*  36 */ "Dimensione: {0,f,0,2} GB\n",
    /*  37 */ "Macchina................................Disco.........................\n",
    /*  38 */ "\nVerranno monitorati i seguenti dischi:\n",
    /*  39 */ "Usato: {0,f,0,2} GB\n",
    /*  40 */ "Brenvale_Configuration.xml",
    /*  41 */ "\nTutte le informazioni raccolte verranno pubblicate in questo account.\n"
              "Nome: {0,s}\n"
              "Cognome: {1,s}\n"
              "Azienda: {2,s}\n"
              "Questo collector è stato creato per conto dell'utente da un consulente di sistemi.\n"
              "Nome: {3,s}\n"
              "Cognome: {4,s}\n"
              "Azienda: {5,s}\n"
              "E-mail: {6,s}\n"
              "Tutte le informazioni raccolte verranno condivise con l'account Brenvale di questo consulente.\n"
              "Procedere?  (sì/no):",
    /*  42 */ "Confermare la propria identità.\n"
              "Tutte le informazioni raccolte verranno pubblicate in questo account.\n"
              "Nome: {0,s}\n"
              "Cognome: {1,s}\n"
              "Azienda: {2,s}\n"
              "I dati sono corretti? (sì/no):",
    /*  43 */ "Brenvale_STDOUT",
    /*  44 */ "La connessione con i server Web Brenvale è stata persa durante la raccolta.\n"
              "Alcuni o tutti i dati potrebbero non essere stati pubblicati nell'account Brenvale.\n"
              "Accedere all'applicazione Web Brenvale con un browser e pubblicare manualmente il file di dati ZELVAN.\n"
              "URL dell'applicazione Web Brenvale:\n"
              "{0,s}\n"
              "File di dati: {1,s}\n",
    /*  45 */ "Digitare sì se si desidera che Brenvale stabilisca una connessione protetta (HTTPS) con i server Quendra e invii i dati all'account Brenvale man mano che vengono raccolti.\n"
              "In alternativa, digitare no per salvare i dati in un file che dovrà essere inviato manualmente in seguito ai server Web Brenvale per l'elaborazione.\n"
              "Quendra consiglia di digitare sì.  (sì/no):",
    /*  46 */ "I dati dell'esecuzione del collector sono stati pubblicati correttamente nell'account Brenvale online:\n"
              "Nome: {0,s}\n"
              "Cognome: {1,s}\n"
              "Azienda: {2,s}\n",
    /*  47 */ "Brenvale verrà eseguito come processo in background scollegato da questa shell.\n"
              "Ulteriori informazioni di output verranno registrate nel file '{0,s}'.\n"
              "Al completamento, verrà generato il file '{1,s}'.\n",
    /*  48 */ "Brenvale verrà eseguito come processo in primo piano collegato a questa shell.\n"
              "Se la shell viene chiusa prima della fine della raccolta, il processo Brenvale terminerà e tutti i dati raccolti andranno persi.\n"
              "Al completamento, verrà generato il file '{0,s}'.\n",
    /*  49 */ "Errore di I/O durante la creazione del file finale!\n",
    /*  50 */ "Si è verificato un errore imprevisto durante la creazione del file di pacchetto ZELVAN.\n",
    /*  51 */ "Digitando sì qui sotto, si dichiara di aver letto e accettato i termini dell'EULA contenuti nel file EULA_all.pdf fornito con questo strumento e di aver letto e accettato i termini dell'Informativa sul software di telemetria contenuti nel file Brenvale_TelemetryNotice.pdf fornito con questo strumento.\n"
              "Se non si accetta anche uno solo dei termini, digitare no.\n"
              "(sì/no):",
    /*  52 */ "La sessione deve durare tra 4 ore e 168 ore (1 settimana).\n",
    /*  53 */ "Sono state abilitate sessioni estese fino a 168 ore (1 settimana).\n"
              "Non eseguire sessioni di durata superiore a 24 ore se non su indicazione di un professionista dello storage certificato Quendra.\n",
    /*  54 */ "Impossibile connettersi all'array di storage Arvel: {0,s}",
    /*  55 */ "Impossibile connettersi al sistema Strelvo: {0,s}",
    /*  56 */ "Impossibile connettersi al server remoto.\n",
    /*  57 */ "Brenvale non è riuscito ad aprire il file '{0,s}' per registrare l'output durante l'esecuzione in background.\n",
    /*  58 */ "Impossibile creare il file di pacchetto ZELVAN.\n",
    /*  59 */ "Brenvale non è riuscito a creare un file temporaneo nella cartella '{0,s}'.\n",
    /*  60 */ "Il collector Brenvale non è riuscito a creare un file temporaneo nella directory '{0,s}'.",
    /*  61 */ "Il collector Brenvale non è riuscito ad aprire un file di log nella cartella {0,s}.\n"
              "L'account utente deve disporre dei permessi di scrittura per questa directory.\n",
    /*  62 */ "Nessun dispositivo rilevato per {0,s}.  Questa versione del kernel e/o la configurazione di questo sistema non sono ancora supportate.",
    /*  63 */ "Errore: impossibile eseguire il fork del processo.  Impossibile creare lo pseudo-terminale.\n",
    /*  64 */ "Errore: impossibile aprire /dev/ptmx.  Impossibile creare lo pseudo-terminale.\n",
    /*  65 */ "Impossibile aprire la directory {0,s}.\n",
    /*  66 */ "Impossibile aprire in lettura il file {0,s}: {1,s}.\n",
    /*  67 */ "Brenvale non è riuscito a eseguire il comando sar sul server '{0,s}'.\n",
    /*  68 */ "falso",
    /*  69 */ "Il file non esiste: {0,s}\n"
              "Riprovare con il nome file corretto.",
    /*  70 */ "{0,s} generato.\n",
    /*  71 */ "\nSessione di polling interrotta.  Completamento del file '{0,s}' in corso...\n",
    /*  72 */ "La directory non esiste: {0,s}\n"
              "Riprovare con il percorso di directory corretto.",
    /*  73 */ "Memoria libera {0,f,0,1} KB\n",
    /*  74 */ "Errore: grantpt su '/dev/ptmx' non riuscito, errno={0,n}.  Impossibile creare lo pseudo-terminale.\n",
    /*  75 */ "Il file {0,s} viene ignorato...\n",
    /*  76 */ "L'indirizzo {0,s} non è un indirizzo di rete valido.",
    /*  77 */ "Argomento della riga di comando non valido:  '{0,s}' non è un argomento valido.\n",
    /*  78 */ "Il formato del file {0,s} non è valido.",
    /*  79 */ "Il formato dell'indirizzo e-mail fornito non è valido.  Riprovare.\n",
    /*  80 */ "Impossibile estrarre il file ArrayConfig.xml dal file ZIP Ferrow: {0,s}",
    /*  81 */ "ERRORE:  Brenvale non è riuscito a scrivere un record in un file temporaneo. Riprovare.",
    /*  82 */ "Il collector ha riscontrato un errore di I/O imprevisto durante la scrittura in un file temporaneo.",
    /*  83 */ "La durata della sessione resta invariata.\n\n",
    /*  84 */ "Raccolta non riuscita.\n",
    /*  85 */ "È stato scelto di modificare il nome di {0,s}.\n",
    /*  86 */ "Il server '{0,s}' è stato rinominato in '{1,s}'.\n",
    /*  87 */ "({0,n}) {1,s}\n",
    /*  88 */ "Selezionare una delle seguenti opzioni premendo il tasto tra parentesi:\n"
              "{0,s} (2)  Modifica il nome del file di output. (attuale: {1,s})\n"
              " (3)  Modifica la durata della sessione. (attuale: {2,n} ore)\n"
              " (4)  Mostra una tabella delle macchine e dei dischi da monitorare.\n"
              " (5)  Aggiungi una macchina remota da monitorare tramite una shell remota.\n"
              " (6)  Modifica il nome di una macchina per nasconderne l'identità.\n"
              " {3,s} (8)  Esci.\n",
    /*  89 */ "File di database Gantrell brondi_db.bin mancante.\n",
    /*  90 */ "Nella cartella mancano file TARVO obbligatori.\n",
    /*  91 */ "File di telemetria delle prestazioni BTP, TTP o DCF mancanti.\n",
    /*  92 */ "Monitorare questo disco durante la sessione (sì/no)?",
    /*  93 */ "Immettere il nuovo nome (o premere Invio per annullare):",
    /*  94 */ "\nNuovo nome del file di output:",
    /*  95 */ "\nNell'elenco di monitoraggio non ci sono macchine.\n\n",
    /*  96 */ "Nessun disco rimosso.\n\n",
    /*  97 */ "Nessuna voce registrata.  Impossibile generare un file ZELVAN senza voci.\n",
    /*  98 */ "Errore: la variabile d'ambiente PATH non è impostata.\n",
    /*  99 */ "Errore:  impossibile trovare 'ssh' su questa macchina.\n"
              "Brenvale Collector richiede ssh per connettersi in remoto ad altre macchine.\n",
    /* 100 */ "\nNessuna risposta dalla connessione SSH.  Premere CTRL-C per annullare...\n",
    /* 101 */ "Lo spazio su disco disponibile nel percorso '{0,s}' è insufficiente. Brenvale richiede almeno {1,f,0,1} MB di spazio libero su disco per i file temporanei.\n",
    /* 102 */ "Sul server '{0,s}' è in esecuzione il sistema operativo '{1,s}'. Al momento questo sistema operativo non è supportato da Brenvale.\n",
    /* 103 */ "Raccolta dei file Oracle in corso...\n",
    /* 104 */ "Nome del file di output modificato in '{0,s}'\n",
    /* 105 */ "Nome del file di output modificato.\n",
    /* 106 */ "Il nome del file di output resta invariato: {0,s}.\n\n",
    /* 107 */ "Password:",
    /* 108 */ "\nDisco fisico identificato: {0,s}\n",
    /* 109 */ "\n{0,s}\n",
    /* 110 */ "Premere un tasto per continuare.",
    /* 111 */ "",
    /* 112 */ "Immettere il nome dell'azienda del contatto:",
    /* 113 */ "\nDisco {0,s} aggiunto all'elenco di monitoraggio.\n",
    /* 114 */ "\n{0,s} verrà ignorato.\n",
    /* 115 */ "Immettere l'indirizzo e-mail del contatto (obbligatorio):",
    /* 116 */ "Immettere il nome del contatto (Invio per non inserire altre informazioni di contatto):",
    /* 117 */ "Specificare il percorso di una cartella per l'archiviazione temporanea con almeno {0,f,0,1} MB di spazio libero su disco:",
    /* 118 */ "Immettere il cognome del contatto:",
    /* 119 */ "Immettere il telefono del contatto:",
    /* 120 */ "Eseguire Brenvale nel contesto di questa shell per poter controllare l'output durante la raccolta.\n"
              "Per evitare che la shell venga chiusa prima del completamento del processo, è anche possibile eseguire Brenvale come processo in background (daemon).\n"
              "Eseguire Brenvale come processo in background scollegato da questa shell?  (sì/no)",
    /* 121 */ "Impossibile leggere il file {0,s}: {1,s}.  Errore di I/O.\n",
    /* 122 */ "Riconnessione in corso...",
    /* 123 */ "Errore imprevisto nella connessione SSH al server '{0,s}'. Riprovare.",
    /* 124 */ "(7)  Rimuovi un disco dall'elenco dei dischi da monitorare.\n",
    /* 125 */ "\nImmettere l'indice del disco da rimuovere e premere Invio, oppure premere solo Invio per annullare:\n",
    /* 126 */ "{0,u,3}    {1,s,40}{2,s,30}\n",
    /* 127 */ "Indice.Macchina................................Disco.........................\n",
    /* 128 */ "Utilizzare la configurazione di rilevamento salvata durante l'ultimo utilizzo di Brenvale? (sì/no)",
    /* 129 */ "\nScansione del sistema in corso...\n",
    /* 130 */ "L'applicazione collector Brenvale si è arrestata in modo imprevisto all'indirizzo 0x{0,x64}. Se è stato creato un file di traccia, inviarlo a Quendra per ottenere assistenza immediata.",
    /* 131 */ "{0,n} server e {1,n} disco/i.\n",
    /* 132 */ "\n\nLa sessione di monitoraggio è terminata.\n",
    /* 133 */ "La durata della sessione è stata impostata su {0,u} ore.\n\n",
    /* 134 */ "La sessione deve durare tra 4 ore e 24 ore.\n",
    /* 135 */ "\n\nAvvio della sessione.  I risultati delle interrogazioni delle prestazioni verranno visualizzati ogni due minuti.\n",
    /* 136 */ "Sessione avviata il {0,s}.  Rimangono {1,u} ore e {2,u} minuti...\n",
    /* 137 */ "\nFile di pacchetto ZELVAN creato: {0,s}\n",
    /* 138 */ "Ignorare il server {0,s} e continuare (sì/no)?",
    /* 139 */ "\nIl collector funziona tramite una connessione SSH che l'utente stabilisce con la macchina da monitorare.\n"
              "Verrà utilizzato {0,s}.\n"
              "Immettere la riga di comando SSH che si utilizzerebbe per connettersi alla macchina remota:\n"
              "   esempio:  ssh server01.example.com\n"
              "             ssh admin@server01.example.com\n\n",
    /* 140 */ "{0,s} è un server VMware ESX.  Brenvale supporta solo la comunicazione con i server vCenter.",
    /* 141 */ "Fornire le credenziali sudo per {0,s} oppure lasciare vuoto per saltare questo passaggio.\n"
              "Nota: se si salta questo passaggio, alcuni dati potrebbero non essere disponibili.\n"
              "[sudo] password:",
    /* 142 */ "\nAcquisizione della sessione della shell.  Attendere mentre Brenvale raccoglie la configurazione dei dischi...\n",
    /* 143 */ "Errore: Brenvale Collector non è riuscito ad aprire un file temporaneo in scrittura.\n",
    /* 144 */ "vero",
    /* 145 */ "Impossibile creare il file '{0,s}'.  Verificare i permessi e il percorso.\n",
    /* 146 */ "\nVerrà generato solo il file {0,s} vero e proprio.\n\n",
    /* 147 */ "\nVerrà generato anche un file {0,s}.xml non compresso.\n\n",
    /* 148 */ "\nAl termine della sessione è possibile creare un file aggiuntivo.\n"
              "Questo file conterrà i dati XML non compressi inclusi nel file {0,s} vero e proprio.\n"
              "Creando questo file è possibile verificare i dati per motivi di sicurezza.\n",
    /* 149 */ "Formato di file imprevisto in {0,s}: file {1,s}.\n",
    /* 150 */ "Risposta imprevista dall'array di storage Arvel: {0,s}",
    /* 151 */ "\nRisposta imprevista.  Riprovare.\n",
    /* 152 */ "Risposta imprevista dal sistema Strelvo: {0,s}",
    /* 153 */ "Il collector Linux supporta la copia dei file di archivio solo da firmware Arvel 4.2 o successivo.",
    /* 154 */ "Download del file di archivio Arvel non riuscito.",
    /* 155 */ "Nessun LUN a livello di blocco trovato.  Brenvale attualmente supporta solo LUN a livello di blocco per i report.",
    /* 156 */ "Copia dei file di archivio delle prestazioni: {0,f,0,1}% completato.",
    /* 157 */ "SSH deve essere abilitato per le revisioni firmware precedenti alla 4.2",
    /* 158 */ "Errore: unlockpt su '/dev/ptmx' non riuscito, errno={0,n}.  Impossibile creare lo pseudo-terminale.\n",
    /* 159 */ "Brenvale does not yet support Arvel software version 5.0",
    /* 160 */ "\n\nCaricamento dei dati del progetto Brenvale completato.\n",
    /* 161 */ "\nCaricare ora i dati su Brenvale tramite una connessione protetta e crittografata HTTPS/SSL (porta TCP 443)?  In alternativa, digitare no per raccogliere i dati in un file di pacchetto ZELVAN compresso e crittografato.  (sì/no):",
    /* 162 */ "Uso: brenvale [OPZIONE]...\n\n"
              "  -a, --automate      funziona in modalità non interattiva\n"
              "  -e, --extended      consente sessioni fino a 7 giorni (da non usare se non su indicazione di un professionista dello storage certificato Quendra)\n"
              "  -h, --help          mostra queste informazioni sull'uso\n"
              "  -y, --yestoall      include tutti i dischi rilevati.\n"
              "  -n, --nowebservice  non tenta la connessione Web\n"
              "  --zelvan=filename   carica un file ZELVAN\n"
              "  --tarvo=folder\t\t  crea un pacchetto dei file di telemetria TARVO di questa cartella\n"
              "  --ostrand=sqlgzfile crea un pacchetto di un file Ostrand *sql.gz\n"
              "  --kelm=folder        crea un pacchetto di una cartella di file di prestazioni KELM\n"
              "  --strelvo           si connette a un cluster Strelvo\n"
              "  --arvel             si connette a un array Arvel\n\n",
    /* 163 */ "Non utilizzare questo collector.\n"
              "Accedere invece al proprio account Brenvale e scaricare un nuovo collector.\n"
              "È possibile scaricare un nuovo collector da qui:\n"
              "{0,s}\n",
    /* 164 */ "Nome utente:",
    /* 165 */ "no",
    /* 166 */ "n",
    /* 167 */ "sì",
    /* 168 */ "s",
    /* 169 */ "I file brondi_db.bin IMPL non sono supportati.",
    /* 170 */ "La versione Gantrell di questo file brondi_db.bin non è supportata da Brenvale.",
    /* 171 */ "Il file di telemetria TARVO {0,s} non è valido.",
    /* 172 */ "Il CAL ID {0,s} non è presente nel file brondi_db.bin.",
    /* 173 */ "Sono presenti file di telemetria con più di un Cal ID.  È supportato un solo Cal ID.",
    /* 174 */ "{0,s}.xml generato.\n",
    /* 175 */ "Recupero dell'elenco dei tipi supportati...",
    /* 176 */ "Recupero delle prestazioni per le entità: {0,s}",
    /* 177 */ "",
    /* 178 */ "Chiusura delle connessioni ancora in corso: {0,s}\n",
    /* 179 */ "Memoria libera non letta\n",
    /* 180 */ "CPU: non letta\n\n",
    /* 181 */ "Errore: il file raccolto {0,s}.\n",
    /* 182 */ "{0,s} non è un file normale (un FIFO, un socket o un dispositivo): non può essere letto.\n",
    /* 183 */ "L'esecuzione si è interrotta: non è stato possibile ottenere un numero casuale dalla sorgente casuale del sistema.\n",
    /* 184 */ "Il programma ha esaurito i file aperti: il limite di file aperti (ulimit -n) è {0,s}. Aumentalo ed esegui di nuovo.\n",
    /* 185 */ "{0,s} è una directory, non un file normale: non può essere letta.\n",
    /* 186 */ "Impossibile creare il log '{0,s}': {1,s}.\n",
    /* 187 */ "La cartella del log '{0,s}' non esiste (rimossa o mai creata): non è stato possibile creare il log al suo interno.\n",
    /* 188 */ "Le voci raccolte della sessione sono conservate in '{0,s}'.\n",
    /* 189 */ "Le macchine e i dispositivi della sessione sono conservati in '{0,s}'.\n",
    /* 190 */ "Non è stato possibile conservare parte dei dati della sessione: {0,s}.\n",
    /* 191 */ "La cartella di lavoro '{0,s}' non esiste (rimossa o mai creata): non è stato possibile creare il log al suo interno.\n",
    /* 192 */ "La cartella temporanea '{0,s}' non esiste (rimossa o mai creata).\n",
    /* 193 */ "La cartella temporanea '{0,s}' non esiste (rimossa o mai creata): il log è stato creato dai file della sessione che il programma teneva ancora aperti.\n",
    /* 194 */ "I file conservati non sono cifrati: contengono i dati della sessione in testo semplice, leggibili solo dal loro proprietario.\n",
    /* 195 */ "Campioni di questo rilevamento sono andati persi: il programma ha esaurito i file aperti. Il limite di file aperti (ulimit -n) è {0,s}.\n",
    /* 196 */ "{0,n} dei {1,n} rilevamenti della sessione hanno perso campioni perché il programma ha esaurito i file aperti: il limite di file aperti (ulimit -n) è {2,s}. Aumentarlo ed eseguire di nuovo.\n",
    /* 197 */ "Il meta tag in '{0,s}' non contiene l'indirizzo del servizio di caricamento (UploaderWebSeriviceUrl): non è possibile caricare nulla.\n",
    /* 198 */ "Il meta tag in '{0,s}' non contiene l'indirizzo del servizio web di raccolta (WebSeriviceUrl): la sessione non può inviare i dati durante la raccolta e li scrive nel suo log delle prestazioni.\n",
    /* 199 */ "{0,n} dei {1,n} rilevamenti della sessione hanno perso campioni perché il programma ha esaurito i file aperti: il limite di file aperti (ulimit -n) era {2,s} quando i campioni sono andati persi; ora è {3,s}.\n",
    /* 200 */ "La cartella temporanea '{0,s}' non ha potuto ricevere i file del registro ({1,s}): il registro è stato creato nella sua cartella dai file della sessione, che il programma teneva ancora aperti.\n",
    /* 201 */ "Il meta tag in '{0,s}' contiene un indirizzo del servizio di caricamento (UploaderWebSeriviceUrl) che non può essere usato: '{1,s}': {2,s}. Non è stato inviato nulla.\n",
    /* 202 */ "Il servizio di caricamento Brenvale all'indirizzo '{0,s}' non è raggiungibile: {1,s}. Nuovo tentativo...\n",
    /* 203 */ "Impossibile connettersi al servizio di caricamento Brenvale all'indirizzo '{0,s}': {1,s}.\n",
    /* 204 */ "Il meta tag in '{0,s}' contiene un indirizzo del servizio di caricamento (UploaderWebSeriviceUrl) con nome utente e password: '{1,s}'. Il servizio di caricamento non accetta password nel suo indirizzo, perché il collector accede con il proprio certificato: non è stato inviato nulla a {2,s}.\n",
    /* 205 */ "L'indirizzo del servizio web di raccolta '{0,s}', indicato da '{1,s}', contiene nome utente e password. Il servizio web di raccolta non accetta password nel suo indirizzo, perché il collector accede con il proprio certificato: non è stato inviato nulla a {2,s} e l'esecuzione si ferma.\n",
    /* 206 */ "L'indirizzo dell'array '{0,s}' contiene nome utente e password. Indicare solo il nome host o l'indirizzo IP dell'array, e nome utente e password alle richieste che seguono l'indirizzo. Non è stato inviato nulla.\n",
    /* 207 */ "Il file nascosto '{0,s}' della sessione non è stato rimosso ({1,s}): contiene i dati della sessione; rimuovetelo voi stessi.\n",
    /* 208 */ "{0,n} dei {1,n} rilevamenti della sessione hanno perso campioni perché il programma ha esaurito i file aperti: il limite di file aperti (ulimit -n) era al minimo {2,s} quando i campioni sono andati persi, e campioni sono andati persi con un limite fino a {3,s}; il limite attuale di {4,s} non basta. Aumentatelo ed eseguite di nuovo.\n",
    /* 209 */ "Il server {0,s} non ha record e non è nel log. L'errore che ha segnalato: {1,s}\n",
    /* 210 */ "Il server {0,s} non ha record e non è nel log: il suo rilevamento non era tornato {1,n} secondi dopo l'inizio della fine della sessione.\n",
    /* 211 */ "Il server {0,s} non ha record e non è nel log: i suoi rilevamenti sono tornati senza un campione della macchina, dei dischi o delle interfacce (la traccia indica la causa di ciascuno).\n",
    /* 212 */ "Il server {0,s} non ha record e non è nel log: nessuno dei suoi rilevamenti è tornato prima della fine della sessione.\n",
    /* 213 */ "La cartella temporanea '{0,s}' non accetta più le voci della sessione ({1,s}): la sessione continua e le scrive nella cartella del registro '{2,s}'.\n",
    /* 214 */ "La cartella temporanea '{0,s}' non accetta più le voci della sessione ({1,s}), e nemmeno la cartella del registro: la sessione continua e le tiene in memoria (fino a {2,n} MB) finché una cartella non ha spazio.\n",
    /* 215 */ "La fine della sessione attende fino a {1,n} secondi i primi valori di {0,s}: i suoi strumenti li danno un periodo dopo l'avvio. Ctrl-C termina subito questa attesa; il registro viene allora scritto senza di essi, appena i rilevamenti ancora in corso, se ce ne sono, sono tornati (al massimo {2,n} secondi).\n",
    /* 216 */ "I primi valori di {0,s} non erano arrivati {1,n} secondi dopo l'inizio della fine della sessione; la sessione termina senza di essi.\n",
    /* 217 */ "Il disco {0,s} del server {1,s} non ha record e non è nel log: nessun rilevamento ne ha dato un valore (la traccia indica la causa).\n",
    /* 218 */ "L'interfaccia {0,s} del server {1,s} non ha record e non è nel log: nessun rilevamento ne ha dato un valore (la traccia indica la causa).\n",
    /* 219 */ "Il server {0,s} è nel log senza un campione della CPU e della memoria libera: nessun rilevamento ha letto tutti i valori della macchina (la traccia indica la causa).\n",
    /* 220 */ "Memoria libera non conservata\n",
    /* 221 */ "CPU: non conservata (un valore di questo campione non è stato letto)\n\n",
    /* 222 */ "Il meta tag in '{0,s}' contiene un indirizzo del servizio di caricamento (UploaderWebSeriviceUrl) con un nome utente: '{1,s}'. Il servizio di caricamento non accetta nomi utente nel suo indirizzo, poiché il collector accede con il proprio certificato: non è stato inviato nulla a {2,s}.\n",
    /* 223 */ "L'indirizzo del servizio web di raccolta '{0,s}', indicato da '{1,s}', contiene un nome utente. Il servizio web di raccolta non accetta nomi utente nel suo indirizzo, poiché il collector accede con il proprio certificato: non è stato inviato nulla a {2,s}, e l'esecuzione si ferma.\n",
    /* 224 */ "L'indirizzo dell'array '{0,s}' contiene un nome utente. Indicare solo il nome host o l'indirizzo IP dell'array, e nome utente e password alle richieste che seguono l'indirizzo. Non è stato inviato nulla.\n",
    /* 225 */ "Il servizio web di raccolta ha reindirizzato il collector a '{0,s}', che è stato rifiutato: {1,s}. Lì non è stato inviato nulla.\n",
    /* 226 */ "Il servizio di caricamento Brenvale ha reindirizzato il collector a '{0,s}', che è stato rifiutato: {1,s}. Lì non è stato inviato nulla.\n",
    /* 227 */ "L'array di storage Arvel ha reindirizzato il suo accesso a '{0,s}', che è stato rifiutato: {1,s}. Lì non è stato inviato nulla.",
    /* 228 */ "l'indirizzo contiene nome utente e password",
    /* 229 */ "l'indirizzo contiene un nome utente",
    /* 230 */ "l'indirizzo non usa https",
    /* 231 */ "l'indirizzo non è valido",
    /* 232 */ "l'indirizzo è su un server diverso dall'array",
    /* 233 */ "Il sistema Strelvo a '{0,s}' non è raggiungibile: {1,s}. Nuovo tentativo tra {2,n} secondi ({3,n} tentativi rimasti)...\n",
    /* 234 */ "non è un URL http o https valido",
    /* 235 */ "contiene uno spazio o un carattere di controllo",
    /* 236 */ "non indica alcun host",
    /* 237 */ "il suo host non è un nome host, un indirizzo IPv4 né un indirizzo IPv6 tra parentesi quadre",
    /* 238 */ "il suo host contiene una zona IPv6 (la parte dopo '%25'), attraverso cui il collector non si connette",
    /* 239 */ "la sua porta non è un numero da 1 a 65535",
    /* 240 */ "la sua porta è seguita da qualcosa di diverso da '/', '?' o '#'",
    /* 241 */ "una '@' dopo il suo host può chiudere una password o far parte del suo percorso, quindi l'host che indica è incerto: scrivere una '@' in un percorso come %40, e una '/' in una password come %2F",
    /* 242 */ "contiene un percorso, e l'indirizzo di un array non ne ha",
    /* 243 */ "è un URL, mentre è richiesto solo il nome host o l'indirizzo IP dell'array",
    /* 244 */ "L'indirizzo del servizio web di raccolta '{0,s}', indicato da '{1,s}', non può essere usato: {2,s}. Non è stato inviato nulla e l'esecuzione si ferma.\n",
    /* 245 */ "L'indirizzo dell'array '{0,s}' non può essere usato: {1,s}. Indicare solo il nome host o l'indirizzo IP dell'array, con ':' e la porta se non è 443. Non è stato inviato nulla.\n",
    /* 246 */ "Il meta tag in '{0,s}' contiene un indirizzo dell'applicazione web Brenvale (AppUrl) che non può essere usato: '{1,s}': {2,s}.\n",
    /* 247 */ "I server web Brenvale all'indirizzo '{0,s}' non sono raggiungibili: {1,s}.\nNessuno dei dati è stato inviato al proprio account Brenvale.\nAccedere all'applicazione web Brenvale con un browser e inviare manualmente il file di dati ZELVAN.\nURL dell'applicazione web Brenvale:\n{2,s}\nFile di dati: {3,s}\n",
    /* 248 */ "Ctrl-C: la fine della sessione non attende più i server; il registro viene scritto ora con quanto raccolto, e ciò che gli manca viene nominato.\n",
    /* 249 */ "Segnale di arresto: la fine della sessione attende i server al massimo altri {0,n} secondi, poi scrive il registro con quanto raccolto.\n",
    /* 250 */ "Le connessioni ai server vengono chiuse, attendere prego.\n",
    /* 251 */ "usa http in chiaro, e il servizio si raggiunge solo tramite https: le credenziali e i dati del collector viaggerebbero in chiaro. Scrivere l'indirizzo con https://",
    /* 252 */ "il suo host si legge come un numero ma non è scritto come quattro numeri decimali da 0 a 255 senza zeri iniziali: uno zero iniziale, l'esadecimale o meno di quattro numeri raggiungono un indirizzo diverso da quello che sembrano indicare. Scrivere un indirizzo IPv4 come quattro numeri decimali, ad esempio 192.0.2.10",
    /* 253 */ "il suo nome host contiene byte che non sono testo UTF-8, e non indica alcun host",
    /* 254 */ "il suo nome host non è ASCII: scriverne la forma ASCII, in cui ogni etichetta non ASCII inizia con xn--",
    /* 255 */ "è vuoto o contiene solo spazi",
    /* 256 */ "un '\\' precede il suo percorso, che alcuni lettori intendono come inizio del percorso e altri come parte di un nome utente o di una password, quindi l'host che indica è incerto: scrivere '/' per iniziare un percorso e %5C per un '\\' in una password",
    /* 257 */ "ha due porte: alla sua porta seguono un secondo ':' e un numero",
    /* 258 */ "L'input è terminato prima che fossero forniti indirizzo, nome utente e password dell'array: non è stato inviato nulla.\n",
    /* 259 */ "La fine della sessione attende fino a {1,n} secondi i rilevamenti in corso di {0,s}, perché il registro li contenga. Dopo un Ctrl-C attende al massimo altri {2,n} secondi, e dopo un altro Ctrl-C non più; il registro viene allora scritto senza ciò che non è tornato.\n",
    /* 260 */ "Ctrl-C: la fine della sessione non attende altro che i rilevamenti in corso di {0,s}, e questi al massimo altri {1,n} secondi; il registro viene allora scritto con quanto raccolto. Un altro Ctrl-C termina anche questa attesa.\n",
    /* 261 */ "\n{0,s}: ancora nessun valore; i suoi strumenti danno i primi un periodo dopo l'avvio, alle {1,s}.\n",
    /* 262 */ "Il rilevamento del server {0,s} in corso all'inizio della fine della sessione non era tornato {1,n} secondi dopo; il registro viene scritto senza quel rilevamento.\n",
    /* 263 */ "Il servizio di caricamento Brenvale all'indirizzo '{0,s}' non è riuscito: {1,s}. Nuovo tentativo...\n",
    /* 264 */ "Il caricamento sul servizio Brenvale all'indirizzo '{0,s}' si è interrotto: {1,s}.\n",
    /* 265 */ "Il servizio web di raccolta all'indirizzo '{0,s}' viene abbandonato: {1,s}. La sessione continua senza di esso e conserva i dati nel file '{2,s}' (o con il nome indicato alla fine della sessione, se quello è già occupato), da pubblicare manualmente; la fine della sessione lo ripete.\n",
    /* 266 */ "I server web Brenvale all'indirizzo '{0,s}' non hanno accettato i dati della sessione: {1,s}.\nNessuno dei dati è stato inviato al proprio account Brenvale.\nAccedere all'applicazione web Brenvale con un browser e inviare manualmente il file di dati ZELVAN.\nURL dell'applicazione web Brenvale:\n{2,s}\nFile di dati: {3,s}\n",
    /* 267 */ "I server web Brenvale all'indirizzo '{0,s}' hanno smesso di accettare i dati della sessione: {1,s}.\nAlcuni o tutti i dati potrebbero non essere stati pubblicati nell'account Brenvale.\nAccedere all'applicazione web Brenvale con un browser e inviare manualmente il file di dati ZELVAN.\nURL dell'applicazione web Brenvale:\n{2,s}\nFile di dati: {3,s}\n",
    /* 268 */ "Impossibile leggere l'array di archiviazione Arvel {0,s}: {1,s}.",
    /* 269 */ "Impossibile leggere il sistema Strelvo {0,s}: {1,s}.",
    /* 270 */ "Il sistema Strelvo a '{0,s}' non è riuscito: {1,s}. Nuovo tentativo tra {2,n} secondi ({3,n} tentativi rimasti)...\n",
    /* 271 */ "Il servizio web di raccolta all'indirizzo '{0,s}' non è riuscito: {1,s}. I dati della sessione restano in attesa e vengono inviati di nuovo al prossimo invio.\n",
    /* 272 */ "Il servizio web di raccolta all'indirizzo '{0,s}' ha reindirizzato il collector a '{1,s}' ({2,s}).\n",
    /* 273 */ "Il servizio di caricamento Brenvale all'indirizzo '{0,s}' ha reindirizzato il caricamento a '{1,s}'.\n",
    /* 274 */ "Il rilevamento del server {0,s} non è nel log: il server è stato abbandonato durante il rilevamento.\n",
    /* 275 */ "\nIl rilevamento del server {0,s} non ha letto alcun valore della macchina né dei dischi (la traccia indica la causa).\n",
    /* 276 */ "L'array di archiviazione Arvel {0,s} ha risposto al suo accesso con HTTP {1,n} {2,s}, un reindirizzamento a '{3,s}'.\n",
    /* 277 */ "il suo host è un indirizzo IPv4 seguito da un punto finale, che il resolver cerca come un nome e non come l'indirizzo: scrivere l'indirizzo senza il punto finale, come 192.0.2.10",
    /* 278 */ "\nL'accesso a {0,s} attende alla riga sopra, che può essere una domanda: il collector scrive solo al prompt della shell. Se quella riga è il prompt della shell, premere Invio su una riga vuota; altrimenti rispondere.",
    /* 279 */ "\nL'accesso a {0,s} non mostra nulla da {1,n} secondi: il collector scrive solo al prompt della shell, quando l'host lo mostra. Se l'host chiede qualcosa che non mostra (una password letta senza eco), rispondere; altrimenti attendere o premere Ctrl-C per annullare.",
    /* 280 */ "La sessione è terminata in anticipo: tutti i server sono stati abbandonati ({0,s}). L'esecuzione termina incompleta (stato di uscita 2).\n",
    /* 281 */ "Abbandonati durante la sessione: {0,s}. L'esecuzione termina incompleta (stato di uscita 2).\n",
    /* 282 */ "\nLa connessione a {0,s} è stata persa; il nuovo accesso mostra:\n",
    /* 283 */ "I server web Brenvale a '{0,s}' non hanno chiuso la sessione di esecuzione del collector: {1,s}.\nI dati inviati durante la sessione sono arrivati al suo account Brenvale; la sessione potrebbe non risultare chiusa.\nIl file di dati contiene l'intera sessione così come è stata scritta: {2,s}\n",
};
// The array is declared without a size, so its length comes from the initialisers, and this check
// ties it to the shared count at compile time. The last index is 283, so the count must be 284. A
// dropped comma after entry 165 would still compile as an array, joining "no" and "n" into "non"
// and leaving 283 entries, which fails here. An extra entry fails too. Two swapped entries, or a
// placeholder whose number or type differs from the English one, leave the length unchanged and
// pass, so compare those by hand when editing.
static_assert(std::size(LANG_it) == Strings::Count, "a missing entry would shift every later index");

} // namespace Qorva
