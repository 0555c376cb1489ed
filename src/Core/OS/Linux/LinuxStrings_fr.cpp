// The French console messages, by index, with exactly the placeholders of the English ones.
// Entries 37 and 127 are padded with dots to the columns that 32 and 126 print (7, 40 and 30
// console columns; an East Asian character takes two), and 35 heads the numbers of 34.
#include <iterator>

#include "Core/OS/Linux/LinuxStrings.h"

namespace Qorva {

// Holds the French console text as a constant table in which an entry's position is its message
// number. The numbers in the margin are only comments, so the order of the initializers alone
// decides which text an index yields. Adjacent literals with no comma between them join into one
// entry, as in 20 and 41, so a comma added inside such a group splits it and moves what follows.
// Empty entries such as 12 and 177 still occupy their positions. A placeholder's first number
// selects its argument, so word order is free: 259 prints {1,n} before {0,s}. constinit requires
// initialization at compile time.
constinit const StaticString LANG_fr[] = {
    /*   0 */ "\nAjout du serveur distant annulé.\n",
    /*   1 */ "Adresse :",
    /*   2 */ "Le fichier {0,s} n'est pas au format GZIP.",
    /*   3 */ "Le fichier {0,s} n'est pas une archive GZIP d'un dump PostgreSQL.",
    /*   4 */ "Impossible d'ouvrir le fichier {0,s}.",
    /*   5 */ "(1)  Démarrer la surveillance\n",
    /*   6 */ "Démarrage de l'envoi vers Brenvale...\n",
    /*   7 */ "Annulation.\n",
    /*   8 */ "\nTapez le numéro de la machine à modifier et appuyez sur Entrée, ou appuyez simplement sur Entrée pour annuler :\n",
    /*   9 */ "Le serveur restera désigné sous le nom '{0,s}'.\n",
    /*  10 */ "\nEntrez la durée de la session en heures (24 par défaut) :",
    /*  11 */ "Impossible de traiter le fichier de configuration de la baie",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "Problème de cohérence lors du chargement du fichier du collecteur - les fichiers ne correspondent pas",
    /*  15 */ "Brenvale Collector (version {0,s}) en cours d'exécution.\n",
    /*  16 */ "Communication avec le serveur distant annulée.\n",
    /*  17 */ "Connecté au service d'envoi Brenvale...\n",
    /*  18 */ "Connexion au serveur distant '{0,s}'... \n",
    /*  19 */ "\nConnexion au service d'envoi Brenvale perdue\n",
    /*  20 */ "Indiquez vos coordonnées.\n"
              "Elles seront intégrées au fichier de données produit.\n",
    /*  21 */ "Processeur : {0,f,0,1} %\n\n",
    /*  22 */ "Voulez-vous créer un fichier XML non compressé à la fin de la session (oui/non) ?",
    /*  23 */ "Création du fichier de paquet ZELVAN {0,s}...",
    /*  24 */ "Brenvale_TroubleshootingTrace.txt",
    /*  25 */ "Brenvale_TroubleshootingTrace{0,u}.txt",
    /*  26 */ "Écriture de la trace de débogage dans {0,s}\n",
    /*  27 */ "",
    /*  28 */ "Le répertoire {0,s} n'existe pas.\n",
    /*  29 */ "{0,n} disques physiques identifiés sur le serveur '{1,s}'.\n",
    /*  30 */ "AVERTISSEMENT : {0,s} {1,s} est déjà surveillé !\n",
    /*  31 */ "Libre : {0,f,0,2} Go\n",
    /*  32 */ "{0,s,40}{1,s,30}\n",
    /*  33 */ "{0,s} {1,s} retiré de la liste.\n\n",
    /*  34 */ "{0,s,11} {1,f,11,1} {2,f,11,1} {3,f,11,1} {4,f,11,1}\n",
    /*  35 */ "Disque       IOPS lect.   IOPS écr.  Lat. lect.   Lat. écr.\n",
    /*  36 */ "Taille : {0,f,0,2} Go\n",
    /*  37 */ "Machine.................................Disque........................\n",
    /*  38 */ "\nLes disques suivants seront surveillés :\n",
    /*  39 */ "Utilisé : {0,f,0,2} Go\n",
    /*  40 */ "Brenvale_Configuration.xml",
    /*  41 */ "\nToutes les informations collectées seront publiées sur ce compte.\n"
              "Prénom : {0,s}\n"
              "Nom : {1,s}\n"
              "Société : {2,s}\n"
              "Ce collecteur a été créé pour votre compte par un consultant système.\n"
              "Prénom : {3,s}\n"
              "Nom : {4,s}\n"
              "Société : {5,s}\n"
              "E-mail : {6,s}\n"
              "Toutes les informations que vous collectez seront partagées avec le compte Brenvale de ce consultant.\n"
              "Voulez-vous continuer ?  (oui/non) :",
    /*  42 */ "Veuillez confirmer votre identité.\n"
              "Toutes les informations collectées seront publiées sur ce compte.\n"
              "Prénom : {0,s}\n"
              "Nom : {1,s}\n"
              "Société : {2,s}\n"
              "Ces informations sont-elles correctes ? (oui/non) :",
    /*  43 */ "Brenvale_STDOUT",
    /*  44 */ "La connexion avec les serveurs Web Brenvale a été perdue pendant la collecte.\n"
              "Une partie ou la totalité de vos données n'a peut-être pas été publiée sur votre compte Brenvale.\n"
              "Connectez-vous à l'application Web Brenvale avec un navigateur et publiez manuellement le fichier de données ZELVAN.\n"
              "URL de l'application Web Brenvale :\n"
              "{0,s}\n"
              "Votre fichier de données : {1,s}\n",
    /*  45 */ "Tapez oui si vous voulez que Brenvale établisse une connexion sécurisée (HTTPS) avec les serveurs Quendra et envoie les données à votre compte Brenvale au fur et à mesure de leur collecte.\n"
              "Sinon, tapez non pour enregistrer vos données dans un fichier que vous devrez envoyer vous-même plus tard aux serveurs Web Brenvale pour traitement.\n"
              "Quendra vous recommande de taper oui.  (oui/non) :",
    /*  46 */ "Les données d'exécution du collecteur ont été publiées sur votre compte Brenvale en ligne :\n"
              "Prénom : {0,s}\n"
              "Nom : {1,s}\n"
              "Société : {2,s}\n",
    /*  47 */ "Brenvale va s'exécuter en tant que processus d'arrière-plan détaché de ce shell.\n"
              "La suite de la sortie sera consignée dans le fichier '{0,s}'.\n"
              "En cas de réussite, le fichier '{1,s}' sera généré.\n",
    /*  48 */ "Brenvale va s'exécuter en tant que processus de premier plan rattaché à ce shell.\n"
              "Si ce shell se ferme avant la fin de la collecte, le processus Brenvale s'arrêtera et toutes les données collectées seront perdues.\n"
              "En cas de réussite, le fichier '{0,s}' sera généré.\n",
    /*  49 */ "Erreur d'E/S lors de la création du fichier final !\n",
    /*  50 */ "Une erreur inattendue s'est produite lors de la création du fichier de paquet ZELVAN.\n",
    /*  51 */ "En tapant oui ci-dessous, vous reconnaissez avoir lu et accepté les conditions du CLUF figurant dans le fichier EULA_all.pdf fourni avec cet outil, ainsi que les conditions de l'avis relatif au logiciel de télémétrie figurant dans le fichier Brenvale_TelemetryNotice.pdf fourni avec cet outil.\n"
              "Si vous n'acceptez pas l'une de ces conditions, tapez non.\n"
              "(oui/non) :",
    /*  52 */ "La session doit durer entre 4 heures et 168 heures (1 semaine).\n",
    /*  53 */ "Les sessions étendues jusqu'à 168 heures (1 semaine) ont été activées.\n"
              "N'exécutez pas de sessions de plus de 24 heures sauf sur avis d'un professionnel du stockage certifié par Quendra.\n",
    /*  54 */ "Échec de la connexion à la baie de stockage Arvel : {0,s}",
    /*  55 */ "Échec de la connexion au système Strelvo : {0,s}",
    /*  56 */ "Échec de la connexion au serveur distant.\n",
    /*  57 */ "Brenvale n'a pas pu ouvrir le fichier '{0,s}' pour y consigner la sortie pendant l'exécution en arrière-plan.\n",
    /*  58 */ "Échec de la création du fichier de paquet ZELVAN.\n",
    /*  59 */ "Brenvale n'a pas pu créer de fichier temporaire dans le dossier '{0,s}'.\n",
    /*  60 */ "Le collecteur Brenvale n'a pas pu créer de fichier temporaire dans le répertoire '{0,s}'.",
    /*  61 */ "Le collecteur Brenvale n'a pas pu ouvrir de fichier journal dans le dossier {0,s}.\n"
              "Votre compte utilisateur doit disposer des droits d'écriture sur ce répertoire.\n",
    /*  62 */ "Aucun périphérique détecté pour {0,s}.  Cette version du noyau et/ou la configuration de ce système ne sont pas encore prises en charge.",
    /*  63 */ "Erreur : échec du fork du processus.  Impossible de créer le pseudo-terminal.\n",
    /*  64 */ "Erreur : impossible d'ouvrir /dev/ptmx.  Impossible de créer le pseudo-terminal.\n",
    /*  65 */ "Impossible d'ouvrir le répertoire {0,s}.\n",
    /*  66 */ "Impossible d'ouvrir en lecture le fichier {0,s}: {1,s}.\n",
    /*  67 */ "Brenvale n'a pas pu exécuter la commande sar sur le serveur '{0,s}'.\n",
    /*  68 */ "faux",
    /*  69 */ "Le fichier n'existe pas : {0,s}\n"
              "Veuillez réessayer avec le nom de fichier correct.",
    /*  70 */ "{0,s} généré.\n",
    /*  71 */ "\nSession d'interrogation arrêtée.  Finalisation du fichier '{0,s}'...\n",
    /*  72 */ "Le répertoire n'existe pas : {0,s}\n"
              "Veuillez réessayer avec le chemin de répertoire correct.",
    /*  73 */ "Mémoire libre {0,f,0,1} Ko\n",
    /*  74 */ "Erreur : échec de grantpt sur '/dev/ptmx', errno={0,n}.  Impossible de créer le pseudo-terminal.\n",
    /*  75 */ "Fichier {0,s} ignoré...\n",
    /*  76 */ "L'adresse {0,s} n'est pas une adresse réseau valide.",
    /*  77 */ "Argument de ligne de commande non valide :  '{0,s}' n'est pas un argument valide.\n",
    /*  78 */ "Le format du fichier {0,s} n'est pas valide.",
    /*  79 */ "L'adresse e-mail saisie n'est pas dans un format valide.  Veuillez réessayer.\n",
    /*  80 */ "Impossible d'extraire le fichier ArrayConfig.xml du fichier ZIP Ferrow : {0,s}",
    /*  81 */ "ERREUR :  Brenvale n'a pas pu écrire un enregistrement dans un fichier temporaire. Réessayez.",
    /*  82 */ "Le collecteur a rencontré une erreur d'E/S inattendue en écrivant dans un fichier temporaire.",
    /*  83 */ "La durée de la session reste inchangée.\n\n",
    /*  84 */ "Échec de la collecte.\n",
    /*  85 */ "Vous avez choisi de modifier le nom de {0,s}.\n",
    /*  86 */ "Le serveur '{0,s}' a été renommé '{1,s}'.\n",
    /*  87 */ "({0,n}) {1,s}\n",
    /*  88 */ "Veuillez sélectionner l'une des options suivantes en appuyant sur la touche entre parenthèses :\n"
              "{0,s} (2)  Modifier le nom du fichier de sortie. (actuellement {1,s})\n"
              " (3)  Modifier la durée de la session. (actuellement {2,n} heures)\n"
              " (4)  Afficher le tableau des machines et disques à surveiller.\n"
              " (5)  Ajouter une machine distante à surveiller via un shell distant.\n"
              " (6)  Modifier le nom d'une machine pour masquer son identité.\n"
              " {3,s} (8)  Quitter.\n",
    /*  89 */ "Fichier de base de données Gantrell brondi_db.bin manquant.\n",
    /*  90 */ "Il manque des fichiers TARVO obligatoires dans le dossier.\n",
    /*  91 */ "Fichiers de télémétrie de performances BTP, TTP ou DCF manquants.\n",
    /*  92 */ "Voulez-vous surveiller ce disque pendant la session (oui/non) ?",
    /*  93 */ "Entrez le nouveau nom (ou appuyez sur Entrée pour annuler) :",
    /*  94 */ "\nNouveau nom du fichier de sortie :",
    /*  95 */ "\nLa liste de surveillance ne contient aucune machine.\n\n",
    /*  96 */ "Aucun disque n'a été retiré.\n\n",
    /*  97 */ "Aucune entrée n'a été enregistrée.  Impossible de générer un fichier ZELVAN sans entrées.\n",
    /*  98 */ "Erreur : la variable d'environnement PATH n'est pas définie.\n",
    /*  99 */ "Erreur :  impossible de trouver 'ssh' sur cette machine.\n"
              "Le Brenvale Collector a besoin de ssh pour se connecter à distance à d'autres machines.\n",
    /* 100 */ "\nAucune réponse de la connexion SSH.  Appuyez sur CTRL-C pour annuler...\n",
    /* 101 */ "L'espace disque disponible dans le chemin '{0,s}' est insuffisant. Brenvale nécessite au moins {1,f,0,1} Mo d'espace disque libre pour les fichiers temporaires.\n",
    /* 102 */ "Le serveur '{0,s}' exécute le système d'exploitation '{1,s}'. Ce système d'exploitation n'est actuellement pas pris en charge par Brenvale.\n",
    /* 103 */ "Collecte des fichiers Oracle...\n",
    /* 104 */ "Nom du fichier de sortie changé en '{0,s}'\n",
    /* 105 */ "Nom du fichier de sortie modifié.\n",
    /* 106 */ "Le nom du fichier de sortie reste inchangé : {0,s}.\n\n",
    /* 107 */ "Mot de passe :",
    /* 108 */ "\nDisque physique identifié : {0,s}\n",
    /* 109 */ "\n{0,s}\n",
    /* 110 */ "Appuyez sur une touche pour continuer.",
    /* 111 */ "",
    /* 112 */ "Entrez le nom de la société du contact :",
    /* 113 */ "\nDisque {0,s} ajouté à la liste de surveillance.\n",
    /* 114 */ "\n{0,s} sera ignoré.\n",
    /* 115 */ "Entrez l'adresse e-mail du contact (obligatoire) :",
    /* 116 */ "Entrez le prénom du contact (Entrée pour ne plus saisir d'informations de contact) :",
    /* 117 */ "Indiquez le chemin d'un dossier de stockage temporaire disposant d'au moins {0,f,0,1} Mo d'espace disque libre :",
    /* 118 */ "Entrez le nom de famille du contact :",
    /* 119 */ "Entrez le téléphone du contact :",
    /* 120 */ "Exécutez Brenvale dans le contexte de ce shell pour suivre la sortie pendant la collecte.\n"
              "Pour éviter que le shell ne se ferme avant la fin du processus, vous pouvez aussi exécuter Brenvale en tant que processus d'arrière-plan (démon).\n"
              "Voulez-vous exécuter Brenvale en tant que processus d'arrière-plan détaché de ce shell ?  (oui/non)",
    /* 121 */ "Impossible de lire le fichier {0,s}: {1,s}.  Erreur d'E/S.\n",
    /* 122 */ "Reconnexion...",
    /* 123 */ "Erreur inattendue sur la connexion SSH au serveur '{0,s}'. Réessayez.",
    /* 124 */ "(7)  Retirer un disque de la liste des disques à surveiller.\n",
    /* 125 */ "\nEntrez l'index du disque à retirer et appuyez sur Entrée, ou appuyez simplement sur Entrée pour annuler :\n",
    /* 126 */ "{0,u,3}    {1,s,40}{2,s,30}\n",
    /* 127 */ "Index..Machine.................................Disque........................\n",
    /* 128 */ "Voulez-vous utiliser la configuration de découverte enregistrée lors de votre dernière utilisation de Brenvale ? (oui/non)",
    /* 129 */ "\nAnalyse du système...\n",
    /* 130 */ "L'application de collecte Brenvale s'est arrêtée de manière inattendue à l'adresse 0x{0,x64}. Si un fichier de trace a été créé, envoyez-le à Quendra pour obtenir une assistance immédiate.",
    /* 131 */ "{0,n} serveur(s) et {1,n} disque(s).\n",
    /* 132 */ "\n\nLa session de surveillance est terminée.\n",
    /* 133 */ "La durée de la session a été fixée à {0,u} heures.\n\n",
    /* 134 */ "La session doit durer entre 4 heures et 24 heures.\n",
    /* 135 */ "\n\nDébut de la session.  Les résultats des interrogations de performances s'afficheront toutes les deux minutes.\n",
    /* 136 */ "Session démarrée le {0,s}.  {1,u} heures et {2,u} minutes restantes...\n",
    /* 137 */ "\nFichier de paquet ZELVAN créé : {0,s}\n",
    /* 138 */ "Voulez-vous ignorer le serveur {0,s} et continuer (oui/non) ?",
    /* 139 */ "\nLe collecteur fonctionne au moyen d'une connexion SSH que vous établissez avec la machine à surveiller.\n"
              "{0,s} sera utilisé.\n"
              "Entrez la ligne de commande SSH que vous utiliseriez pour vous connecter à la machine distante :\n"
              "   exemple :  ssh server01.example.com\n"
              "              ssh admin@server01.example.com\n\n",
    /* 140 */ "{0,s} est un serveur VMware ESX.  Brenvale ne prend en charge que la communication avec les serveurs vCenter.",
    /* 141 */ "Veuillez fournir les identifiants sudo pour {0,s} ou laisser vide pour ignorer cette étape.\n"
              "Remarque : si vous ignorez cette étape, certaines données risquent de ne pas être disponibles.\n"
              "[sudo] mot de passe :",
    /* 142 */ "\nPrise de contrôle de la session shell.  Veuillez patienter pendant que Brenvale recueille la configuration des disques...\n",
    /* 143 */ "Erreur : le Brenvale Collector n'a pas pu ouvrir un fichier temporaire en écriture.\n",
    /* 144 */ "vrai",
    /* 145 */ "Impossible de créer le fichier '{0,s}'.  Vérifiez les autorisations et le chemin.\n",
    /* 146 */ "\nSeul le fichier {0,s} proprement dit sera généré.\n\n",
    /* 147 */ "\nUn fichier {0,s}.xml non compressé sera également généré.\n\n",
    /* 148 */ "\nVous pouvez créer un fichier supplémentaire à la fin de la session.\n"
              "Ce fichier contiendra les données XML non compressées incluses dans le fichier {0,s} proprement dit.\n"
              "En créant ce fichier, vous pouvez auditer les données à des fins de sécurité.\n",
    /* 149 */ "Format de fichier inattendu dans {0,s} : fichier {1,s}.\n",
    /* 150 */ "Réponse inattendue de la baie de stockage Arvel : {0,s}",
    /* 151 */ "\nRéponse inattendue.  Veuillez réessayer.\n",
    /* 152 */ "Réponse inattendue du système Strelvo : {0,s}",
    /* 153 */ "Le collecteur Linux ne prend en charge la copie des fichiers d'archive qu'à partir du micrologiciel Arvel 4.2.",
    /* 154 */ "Échec du téléchargement du fichier d'archive Arvel.",
    /* 155 */ "Aucun LUN de niveau bloc trouvé.  Brenvale ne prend actuellement en charge que les LUN de niveau bloc pour les rapports.",
    /* 156 */ "Copie des fichiers d'archive de performances : {0,f,0,1} % terminé.",
    /* 157 */ "SSH doit être activé pour les révisions de micrologiciel antérieures à 4.2",
    /* 158 */ "Erreur : échec de unlockpt sur '/dev/ptmx', errno={0,n}.  Impossible de créer le pseudo-terminal.\n",
    /* 159 */ "Brenvale does not yet support Arvel software version 5.0",
    /* 160 */ "\n\nEnvoi des données du projet Brenvale terminé.\n",
    /* 161 */ "\nVoulez-vous envoyer les données à Brenvale maintenant via une connexion sécurisée et chiffrée en HTTPS/SSL (port TCP 443) ?  Sinon, tapez non si vous souhaitez regrouper les données dans un fichier de paquet ZELVAN compressé et chiffré.  (oui/non) :",
    /* 162 */ "Utilisation : brenvale [OPTION]...\n\n"
              "  -a, --automate      fonctionner en mode non interactif\n"
              "  -e, --extended      autoriser des sessions jusqu'à 7 jours (à n'utiliser que sur avis d'un professionnel du stockage certifié par Quendra)\n"
              "  -h, --help          afficher cette aide\n"
              "  -y, --yestoall      inclure tous les disques découverts.\n"
              "  -n, --nowebservice  ne pas tenter de connexion Web\n"
              "  --zelvan=filename   envoyer un fichier ZELVAN\n"
              "  --tarvo=folder\t\t  empaqueter les fichiers de télémétrie TARVO de ce dossier\n"
              "  --ostrand=sqlgzfile empaqueter un fichier Ostrand *sql.gz\n"
              "  --kelm=folder        empaqueter un dossier de fichiers de performances KELM\n"
              "  --strelvo           se connecter à un cluster Strelvo\n"
              "  --arvel             se connecter à une baie Arvel\n\n",
    /* 163 */ "Veuillez ne pas utiliser ce collecteur.\n"
              "Connectez-vous plutôt à votre compte Brenvale et téléchargez un nouveau collecteur.\n"
              "Vous pouvez télécharger un nouveau collecteur ici :\n"
              "{0,s}\n",
    /* 164 */ "Nom d'utilisateur :",
    /* 165 */ "non",
    /* 166 */ "n",
    /* 167 */ "oui",
    /* 168 */ "o",
    /* 169 */ "Les fichiers brondi_db.bin IMPL ne sont pas pris en charge.",
    /* 170 */ "La version Gantrell de ce fichier brondi_db.bin n'est pas prise en charge par Brenvale.",
    /* 171 */ "Le fichier de télémétrie TARVO {0,s} n'est pas valide.",
    /* 172 */ "L'ID CAL {0,s} est absent du fichier brondi_db.bin.",
    /* 173 */ "Des fichiers de télémétrie comportant plusieurs Cal ID sont présents.  Un seul Cal ID est pris en charge.",
    /* 174 */ "{0,s}.xml généré.\n",
    /* 175 */ "Récupération de la liste des types pris en charge...",
    /* 176 */ "Récupération des performances des entités : {0,s}",
    /* 177 */ "",
    /* 178 */ "Fermeture des connexions toujours en cours : {0,s}\n",
    /* 179 */ "Mémoire libre non lue\n",
    /* 180 */ "Processeur : non lu\n\n",
    /* 181 */ "Erreur : le fichier collecté {0,s}.\n",
    /* 182 */ "{0,s} n'est pas un fichier ordinaire (un FIFO, un socket ou un périphérique) : il ne peut pas être lu.\n",
    /* 183 */ "L'exécution s'est arrêtée : aucun nombre aléatoire n'a pu être tiré de la source aléatoire du système.\n",
    /* 184 */ "Le programme a manqué de fichiers ouverts : la limite de fichiers ouverts (ulimit -n) est {0,s}. Augmentez-la et relancez.\n",
    /* 185 */ "{0,s} est un répertoire, pas un fichier ordinaire : il ne peut pas être lu.\n",
    /* 186 */ "Le journal '{0,s}' n'a pas pu être créé : {1,s}.\n",
    /* 187 */ "Le dossier du journal '{0,s}' n'existe pas (supprimé, ou jamais créé) : le journal n'a pas pu y être créé.\n",
    /* 188 */ "Les entrées collectées de la session sont conservées dans '{0,s}'.\n",
    /* 189 */ "Les machines et les périphériques de la session sont conservés dans '{0,s}'.\n",
    /* 190 */ "Une partie des données de la session n'a pas pu être conservée : {0,s}.\n",
    /* 191 */ "Le dossier de travail '{0,s}' n'existe pas (supprimé, ou jamais créé) : le journal n'a pas pu y être créé.\n",
    /* 192 */ "Le dossier temporaire '{0,s}' n'existe pas (supprimé, ou jamais créé).\n",
    /* 193 */ "Le dossier temporaire '{0,s}' n'existe pas (supprimé, ou jamais créé) : le journal a été créé à partir des fichiers de la session que le programme gardait encore ouverts.\n",
    /* 194 */ "Les fichiers conservés ne sont pas chiffrés : ils contiennent les données de la session en texte clair, lisibles par leur seul propriétaire.\n",
    /* 195 */ "Des mesures de cette interrogation ont été perdues : le programme a manqué de fichiers ouverts. La limite de fichiers ouverts (ulimit -n) est {0,s}.\n",
    /* 196 */ "{0,n} des {1,n} interrogations de la session ont perdu des mesures car le programme a manqué de fichiers ouverts : la limite de fichiers ouverts (ulimit -n) est {2,s}. Augmentez-la et relancez.\n",
    /* 197 */ "La méta-balise de '{0,s}' ne contient pas l'adresse du service de téléversement (UploaderWebSeriviceUrl) : rien ne peut être téléversé.\n",
    /* 198 */ "La méta-balise de '{0,s}' ne contient pas l'adresse du service web de collecte (WebSeriviceUrl) : la session ne peut pas envoyer ses données au fil de la collecte et les écrit dans son journal de performances.\n",
    /* 199 */ "{0,n} des {1,n} interrogations de la session ont perdu des mesures car le programme a manqué de fichiers ouverts : la limite de fichiers ouverts (ulimit -n) était {2,s} quand les mesures ont été perdues ; elle est de {3,s} maintenant.\n",
    /* 200 */ "Le dossier temporaire '{0,s}' n'a pas pu recevoir les fichiers du journal ({1,s}) : le journal a été créé dans son propre dossier à partir des fichiers de la session, que le programme tenait encore ouverts.\n",
    /* 201 */ "La méta-balise de '{0,s}' contient une adresse du service de téléversement (UploaderWebSeriviceUrl) inutilisable : '{1,s}' : {2,s}. Rien n'a été envoyé.\n",
    /* 202 */ "Le service de téléversement Brenvale à '{0,s}' est injoignable : {1,s}. Nouvel essai...\n",
    /* 203 */ "Impossible de se connecter au service de téléversement Brenvale à '{0,s}' : {1,s}.\n",
    /* 204 */ "La méta-balise de '{0,s}' contient une adresse du service de téléversement (UploaderWebSeriviceUrl) avec un nom d'utilisateur et un mot de passe : '{1,s}'. Le service de téléversement n'accepte aucun mot de passe dans son adresse, car le collecteur s'authentifie avec son propre certificat : rien n'a été envoyé à {2,s}.\n",
    /* 205 */ "L'adresse du service web de collecte '{0,s}', donnée par '{1,s}', contient un nom d'utilisateur et un mot de passe. Le service web de collecte n'accepte aucun mot de passe dans son adresse, car le collecteur s'authentifie avec son propre certificat : rien n'a été envoyé à {2,s}, et l'exécution s'arrête.\n",
    /* 206 */ "L'adresse de la baie '{0,s}' contient un nom d'utilisateur et un mot de passe. Indiquez seulement le nom d'hôte ou l'adresse IP de la baie, et son nom d'utilisateur et son mot de passe aux questions qui suivent l'adresse. Rien n'a été envoyé.\n",
    /* 207 */ "Le fichier caché '{0,s}' de la session n'a pas pu être supprimé ({1,s}) : il contient les données de la session ; supprimez-le vous-même.\n",
    /* 208 */ "{0,n} des {1,n} interrogations de la session ont perdu des mesures car le programme a manqué de fichiers ouverts : la limite de fichiers ouverts (ulimit -n) était au plus bas de {2,s} quand les mesures ont été perdues, et des mesures ont été perdues avec une limite allant jusqu'à {3,s} ; la limite actuelle de {4,s} ne suffit pas. Augmentez-la et relancez.\n",
    /* 209 */ "Le serveur {0,s} n'a aucun enregistrement et ne figure pas dans le journal. L'erreur qu'il a signalée : {1,s}\n",
    /* 210 */ "Le serveur {0,s} n'a aucun enregistrement et ne figure pas dans le journal : son interrogation n'était pas revenue {1,n} secondes après le début de la fin de la session.\n",
    /* 211 */ "Le serveur {0,s} n'a aucun enregistrement et ne figure pas dans le journal : ses interrogations sont revenues sans mesure de sa machine, de ses disques ou de ses interfaces (la trace indique la cause de chacune).\n",
    /* 212 */ "Le serveur {0,s} n'a aucun enregistrement et ne figure pas dans le journal : aucune de ses interrogations n'est revenue avant la fin de la session.\n",
    /* 213 */ "Le dossier temporaire '{0,s}' n'accepte plus les entrées de la session ({1,s}) : la session continue et les écrit dans le dossier du journal '{2,s}'.\n",
    /* 214 */ "Le dossier temporaire '{0,s}' n'accepte plus les entrées de la session ({1,s}), le dossier du journal non plus : la session continue et les garde en mémoire (jusqu'à {2,n} Mo) jusqu'à ce qu'un dossier ait de la place.\n",
    /* 215 */ "La fin de la session attend jusqu'à {1,n} secondes les premières mesures de {0,s} : ses outils les donnent une période après leur démarrage. Ctrl-C met fin à cette attente tout de suite ; le journal est alors écrit sans elles, dès que les interrogations encore en cours, s'il y en a, sont revenues ({2,n} secondes au plus).\n",
    /* 216 */ "Les premières mesures de {0,s} n'étaient pas venues {1,n} secondes après le début de la fin de la session ; la session se termine sans elles.\n",
    /* 217 */ "Le disque {0,s} du serveur {1,s} n'a aucun enregistrement et ne figure pas dans le journal : aucune interrogation n'en a donné de mesure (la trace en indique la cause).\n",
    /* 218 */ "L'interface {0,s} du serveur {1,s} n'a aucun enregistrement et ne figure pas dans le journal : aucune interrogation n'en a donné de mesure (la trace en indique la cause).\n",
    /* 219 */ "Le serveur {0,s} figure dans le journal sans mesure de son processeur et de sa mémoire libre : aucune interrogation n'a lu toutes les mesures de sa machine (la trace en indique la cause).\n",
    /* 220 */ "Mémoire libre non conservée\n",
    /* 221 */ "CPU : non conservé (une mesure de cet échantillon n'a pas pu être lue)\n\n",
    /* 222 */ "La méta-balise de '{0,s}' contient une adresse du service de téléversement (UploaderWebSeriviceUrl) avec un nom d'utilisateur : '{1,s}'. Le service de téléversement n'accepte aucun nom d'utilisateur dans son adresse, car le collecteur s'authentifie avec son propre certificat : rien n'a été envoyé à {2,s}.\n",
    /* 223 */ "L'adresse du service web de collecte '{0,s}', donnée par '{1,s}', contient un nom d'utilisateur. Le service web de collecte n'accepte aucun nom d'utilisateur dans son adresse, car le collecteur s'authentifie avec son propre certificat : rien n'a été envoyé à {2,s}, et l'exécution s'arrête.\n",
    /* 224 */ "L'adresse de la baie '{0,s}' contient un nom d'utilisateur. Indiquez seulement le nom d'hôte ou l'adresse IP de la baie, et son nom d'utilisateur et son mot de passe aux questions qui suivent l'adresse. Rien n'a été envoyé.\n",
    /* 225 */ "Le service web de collecte a redirigé le collecteur vers '{0,s}', ce qui a été refusé : {1,s}. Rien n'y a été envoyé.\n",
    /* 226 */ "Le service de téléversement Brenvale a redirigé le collecteur vers '{0,s}', ce qui a été refusé : {1,s}. Rien n'y a été envoyé.\n",
    /* 227 */ "La baie de stockage Arvel a redirigé sa connexion vers '{0,s}', ce qui a été refusé : {1,s}. Rien n'y a été envoyé.",
    /* 228 */ "l'adresse contient un nom d'utilisateur et un mot de passe",
    /* 229 */ "l'adresse contient un nom d'utilisateur",
    /* 230 */ "l'adresse n'utilise pas https",
    /* 231 */ "l'adresse n'est pas valide",
    /* 232 */ "l'adresse est sur un autre serveur que la baie",
    /* 233 */ "Le système Strelvo à '{0,s}' est injoignable : {1,s}. Nouvel essai dans {2,n} secondes ({3,n} essais restants)...\n",
    /* 234 */ "ce n'est pas une URL http ou https valide",
    /* 235 */ "elle contient un espace ou un caractère de contrôle",
    /* 236 */ "elle ne nomme aucun hôte",
    /* 237 */ "son hôte n'est ni un nom d'hôte, ni une adresse IPv4, ni une adresse IPv6 entre crochets",
    /* 238 */ "son hôte contient une zone IPv6 (la partie après '%25'), par laquelle le collecteur ne se connecte pas",
    /* 239 */ "son port n'est pas un nombre de 1 à 65535",
    /* 240 */ "son port est suivi d'autre chose que '/', '?' ou '#'",
    /* 241 */ "un '@' après son hôte peut terminer un mot de passe ou faire partie de son chemin, si bien que l'hôte qu'elle nomme est incertain : écrivez un '@' dans un chemin sous la forme %40, et un '/' dans un mot de passe sous la forme %2F",
    /* 242 */ "elle contient un chemin, et l'adresse d'une baie n'en a pas",
    /* 243 */ "c'est une URL, alors que seul le nom d'hôte ou l'adresse IP de la baie est demandé",
    /* 244 */ "L'adresse du service web de collecte '{0,s}', donnée par '{1,s}', est inutilisable : {2,s}. Rien n'a été envoyé, et l'exécution s'arrête.\n",
    /* 245 */ "L'adresse de la baie '{0,s}' est inutilisable : {1,s}. Indiquez seulement le nom d'hôte ou l'adresse IP de la baie, avec ':' et son port s'il n'est pas 443. Rien n'a été envoyé.\n",
    /* 246 */ "La méta-balise de '{0,s}' contient une adresse de l'application web Brenvale (AppUrl) inutilisable : '{1,s}' : {2,s}.\n",
    /* 247 */ "Les serveurs web Brenvale à '{0,s}' sont injoignables : {1,s}.\nAucune de vos données n'a été publiée sur votre compte Brenvale.\nVeuillez vous connecter à l'application web Brenvale avec un navigateur et publier manuellement le fichier de données ZELVAN.\nURL de l'application web Brenvale :\n{2,s}\nVotre fichier de données : {3,s}\n",
    /* 248 */ "Ctrl-C : la fin de la session n'attend plus les serveurs ; le journal est écrit maintenant avec ce qui a été collecté, et ce qui lui manque est nommé.\n",
    /* 249 */ "Signal d'arrêt : la fin de la session attend encore au plus {0,n} secondes les serveurs, puis écrit le journal avec ce qui a été collecté.\n",
    /* 250 */ "Les connexions aux serveurs sont en cours de fermeture, veuillez patienter.\n",
    /* 251 */ "elle utilise http en clair, et le service n'est joint qu'en https : les identifiants et les données du collecteur circuleraient en clair. Écrivez l'adresse avec https://",
    /* 252 */ "son hôte se lit comme un nombre mais n'est pas écrit en quatre nombres décimaux de 0 à 255 sans zéro initial : un zéro initial, l'hexadécimal ou moins de quatre nombres joignent une autre adresse que celle qu'ils semblent nommer. Écrivez une adresse IPv4 en quatre nombres décimaux, comme 192.0.2.10",
    /* 253 */ "son nom d'hôte contient des octets qui ne sont pas du texte UTF-8, et ne nomme aucun hôte",
    /* 254 */ "son nom d'hôte n'est pas en ASCII : écrivez sa forme ASCII, où chaque partie qui n'est pas en ASCII commence par xn--",
    /* 255 */ "elle est vide ou blanche",
    /* 256 */ "un '\\' précède son chemin, que certains lecteurs prennent pour le début du chemin et d'autres pour une partie d'un nom d'utilisateur ou d'un mot de passe, donc l'hôte qu'elle nomme est incertain : écrivez '/' pour commencer un chemin, et %5C pour un '\\' dans un mot de passe",
    /* 257 */ "elle a deux ports : un second ':' et un nombre suivent son port",
    /* 258 */ "La saisie s'est terminée avant que l'adresse, le nom d'utilisateur et le mot de passe de la baie soient tous donnés : rien n'a été envoyé.\n",
    /* 259 */ "La fin de la session attend jusqu'à {1,n} secondes les interrogations en cours de {0,s}, pour que le journal les contienne. Après un Ctrl-C elle attend encore {2,n} secondes au plus, et après un autre Ctrl-C plus du tout ; le journal est alors écrit sans ce qui n'est pas revenu.\n",
    /* 260 */ "Ctrl-C : la fin de la session n'attend plus que les interrogations en cours de {0,s}, et celles-ci encore {1,n} secondes au plus ; le journal est alors écrit avec ce qui a été collecté. Un autre Ctrl-C met fin à cette attente aussi.\n",
    /* 261 */ "\n{0,s} : pas encore de mesures ; ses outils donnent les premières une période après leur démarrage, à {1,s}.\n",
    /* 262 */ "L'interrogation du serveur {0,s} en cours au début de la fin de la session n'était pas revenue {1,n} secondes après ; le journal est écrit sans cette interrogation.\n",
    /* 263 */ "Le service de téléversement Brenvale à '{0,s}' a échoué : {1,s}. Nouvel essai...\n",
    /* 264 */ "Le téléversement vers le service Brenvale à '{0,s}' s'est arrêté : {1,s}.\n",
    /* 265 */ "Le service web de collecte à '{0,s}' est abandonné : {1,s}. La session continue sans lui et garde ses données dans le fichier '{2,s}' (ou sous le nom que donne la fin de la session, si celui-ci est alors pris), à publier manuellement ; la fin de la session le redit.\n",
    /* 266 */ "Les serveurs web Brenvale à '{0,s}' n'ont pas pris les données de la session : {1,s}.\nAucune de vos données n'a été publiée sur votre compte Brenvale.\nVeuillez vous connecter à l'application web Brenvale avec un navigateur et publier manuellement le fichier de données ZELVAN.\nURL de l'application web Brenvale :\n{2,s}\nVotre fichier de données : {3,s}\n",
    /* 267 */ "Les serveurs web Brenvale à '{0,s}' ont cessé de prendre les données de la session : {1,s}.\nUne partie ou la totalité de vos données n'a peut-être pas été publiée sur votre compte Brenvale.\nVeuillez vous connecter à l'application web Brenvale avec un navigateur et publier manuellement le fichier de données ZELVAN.\nURL de l'application web Brenvale :\n{2,s}\nVotre fichier de données : {3,s}\n",
    /* 268 */ "La baie de stockage Arvel {0,s} n'a pas pu être lue : {1,s}.",
    /* 269 */ "Le système Strelvo {0,s} n'a pas pu être lu : {1,s}.",
    /* 270 */ "Le système Strelvo à '{0,s}' a échoué : {1,s}. Nouvel essai dans {2,n} secondes ({3,n} essais restants)...\n",
    /* 271 */ "Le service web de collecte à '{0,s}' a échoué : {1,s}. Les données de la session attendent et sont renvoyées au prochain envoi.\n",
    /* 272 */ "Le service web de collecte à '{0,s}' a redirigé le collecteur vers '{1,s}' ({2,s}).\n",
    /* 273 */ "Le service de téléversement Brenvale à '{0,s}' a redirigé le téléversement vers '{1,s}'.\n",
    /* 274 */ "L'interrogation du serveur {0,s} ne figure pas dans le journal : le serveur a été abandonné pendant celle-ci.\n",
    /* 275 */ "\nL'interrogation du serveur {0,s} n'a lu aucune mesure de la machine ni des disques (la trace en indique la cause).\n",
    /* 276 */ "La baie de stockage Arvel {0,s} a répondu à sa connexion par HTTP {1,n} {2,s}, une redirection vers '{3,s}'.\n",
    /* 277 */ "son hôte est une adresse IPv4 suivie d'un point final, que le résolveur cherche comme un nom et non comme l'adresse : écrivez l'adresse sans le point final, comme 192.0.2.10",
    /* 278 */ "\nLa connexion à {0,s} attend à la ligne ci-dessus, qui peut être une question : le collecteur ne tape qu'à l'invite du shell. Si cette ligne est l'invite du shell, appuyez sur Entrée sur une ligne vide ; sinon, répondez-y.",
    /* 279 */ "\nLa connexion à {0,s} n'affiche rien depuis {1,n} secondes : le collecteur ne tape qu'à l'invite du shell, une fois que l'hôte l'affiche. Si l'hôte demande quelque chose qu'il n'affiche pas (un mot de passe lu sans écho), répondez-y ; sinon, attendez ou appuyez sur Ctrl-C pour annuler.",
    /* 280 */ "La session s'est terminée plus tôt : tous les serveurs ont été abandonnés ({0,s}). L'exécution se termine incomplète (code de sortie 2).\n",
    /* 281 */ "Abandonnés pendant la session : {0,s}. L'exécution se termine incomplète (code de sortie 2).\n",
    /* 282 */ "\nLa connexion à {0,s} a été perdue ; la nouvelle connexion affiche :\n",
    /* 283 */ "Les serveurs web Brenvale à '{0,s}' n'ont pas terminé la session d'exécution du collecteur : {1,s}.\nLes données envoyées pendant la session sont parvenues à votre compte Brenvale ; la session peut ne pas y apparaître comme terminée.\nVotre fichier de données contient toute la session telle qu'elle a été écrite : {2,s}\n",
};
// The array is declared without a bound, so std::size counts the initializers actually present:
// the last index is 283, so Strings::Count has to be 284 for this to compile. A comma dropped
// between two entries joins their literals, gives 283 and stops the build here. Only the number of
// entries is compared. Two swapped texts, or one entry removed and another added elsewhere, keep
// the total at 284 and still compile, so order and placeholders have to be checked by hand on each
// edit. A new message needs its text at the matching position here together with the higher count.
static_assert(std::size(LANG_fr) == Strings::Count, "a missing entry would shift every later index");

} // namespace Qorva
