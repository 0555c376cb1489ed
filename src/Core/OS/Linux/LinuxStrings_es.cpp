// The Spanish console messages, by index, with exactly the placeholders of the English ones.
// Entries 37 and 127 are padded with dots to the columns that 32 and 126 print (7, 40 and 30
// console columns; an East Asian character takes two), and 35 heads the numbers of 34.
#include <iterator>

#include "Core/OS/Linux/LinuxStrings.h"

namespace Qorva {

// Holds each console message at the position that is its index, so order carries the meaning and
// the number in front of an entry is only a comment. Entries such as 12 and 27 are empty but keep
// their place, as removing one would move all later messages. Adjacent literals without a comma
// form one message, as in 20. A placeholder's first number picks the argument, so word order may
// differ: 215 prints argument 1 before 0. Widths set the headings: in 34, 11+1+11 ends the second
// field at column 23, where "IOPS lect." ends in 35. constinit makes the table ready before any
// dynamic initialization runs.
constinit const StaticString LANG_es[] = {
    /*   0 */ "\nSe canceló la adición del servidor remoto.\n",
    /*   1 */ "Dirección:",
    /*   2 */ "El archivo {0,s} no está en formato GZIP.",
    /*   3 */ "El archivo {0,s} no es un GZIP con formato de volcado de PostgreSQL.",
    /*   4 */ "No se pudo abrir el archivo {0,s}.",
    /*   5 */ "(1)  Iniciar la supervisión\n",
    /*   6 */ "Iniciando la carga a Brenvale...\n",
    /*   7 */ "Cancelando.\n",
    /*   8 */ "\nEscriba el número del equipo que desea cambiar y pulse Intro, o pulse solo Intro para cancelar:\n",
    /*   9 */ "El servidor se seguirá denominando '{0,s}'.\n",
    /*  10 */ "\nEscriba el número de horas que durará la sesión (el valor predeterminado es 24):",
    /*  11 */ "No se puede procesar el archivo de configuración de la cabina",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "Problema de coherencia al cargar el archivo del recopilador: los archivos no coinciden",
    /*  15 */ "Brenvale Collector (versión {0,s}) en ejecución.\n",
    /*  16 */ "Se canceló la comunicación con el servidor remoto.\n",
    /*  17 */ "Conectado al servicio de carga de Brenvale...\n",
    /*  18 */ "Conectando con el servidor remoto '{0,s}'... \n",
    /*  19 */ "\nSe perdió la conexión con el servicio de carga de Brenvale\n",
    /*  20 */ "Proporcione su información de contacto.\n"
              "Se incluirá en el archivo de datos resultante.\n",
    /*  21 */ "CPU: {0,f,0,1} %\n\n",
    /*  22 */ "¿Desea crear un archivo XML sin comprimir al final de la sesión (sí/no)?",
    /*  23 */ "Creando el archivo de paquete ZELVAN {0,s}...",
    /*  24 */ "Brenvale_TroubleshootingTrace.txt",
    /*  25 */ "Brenvale_TroubleshootingTrace{0,u}.txt",
    /*  26 */ "Enviando el seguimiento de depuración a {0,s}\n",
    /*  27 */ "",
    /*  28 */ "El directorio {0,s} no existe.\n",
    /*  29 */ "Se identificaron {0,n} discos físicos en el servidor '{1,s}'.\n",
    /*  30 */ "ADVERTENCIA: ¡Ya está supervisando {0,s} {1,s}!\n",
    /*  31 */ "Libre: {0,f,0,2} GB\n",
    /*  32 */ "{0,s,40}{1,s,30}\n",
    /*  33 */ "{0,s} {1,s} se quitó de la lista.\n\n",
    /*  34 */ "{0,s,11} {1,f,11,1} {2,f,11,1} {3,f,11,1} {4,f,11,1}\n",
    /*  35 */ "Disco        IOPS lect.  IOPS escr.  Lat. lect.  Lat. escr.\n",
    /*  36 */ "Tamaño: {0,f,0,2} GB\n",
    /*  37 */ "Equipo..................................Disco.........................\n",
    /*  38 */ "\nSe supervisarán los siguientes discos:\n",
    /*  39 */ "Usado: {0,f,0,2} GB\n",
    /*  40 */ "Brenvale_Configuration.xml",
    /*  41 */ "\nToda la información recopilada se publicará en esta cuenta.\n"
              "Nombre: {0,s}\n"
              "Apellidos: {1,s}\n"
              "Empresa: {2,s}\n"
              "Un consultor de sistemas creó este recopilador en su nombre.\n"
              "Nombre: {3,s}\n"
              "Apellidos: {4,s}\n"
              "Empresa: {5,s}\n"
              "Correo electrónico: {6,s}\n"
              "Toda la información que recopile se compartirá con la cuenta de Brenvale de este consultor.\n"
              "¿Desea continuar?  (sí/no):",
    /*  42 */ "Confirme su identidad.\n"
              "Toda la información recopilada se publicará en esta cuenta.\n"
              "Nombre: {0,s}\n"
              "Apellidos: {1,s}\n"
              "Empresa: {2,s}\n"
              "¿Son correctos estos datos? (sí/no):",
    /*  43 */ "Brenvale_STDOUT",
    /*  44 */ "Se perdió la conexión con los servidores web de Brenvale durante la recopilación.\n"
              "Es posible que parte o la totalidad de los datos no se hayan publicado en su cuenta de Brenvale.\n"
              "Inicie sesión en la aplicación web de Brenvale con un navegador y publique manualmente el archivo de datos ZELVAN.\n"
              "URL de la aplicación web de Brenvale:\n"
              "{0,s}\n"
              "Su archivo de datos: {1,s}\n",
    /*  45 */ "Escriba sí si desea que Brenvale establezca una conexión segura (HTTPS) con los servidores de Quendra y envíe los datos a su cuenta de Brenvale a medida que se recopilan.\n"
              "O bien, escriba no para guardar los datos en un archivo que tendrá que enviar manualmente más tarde a los servidores web de Brenvale para su procesamiento.\n"
              "Quendra recomienda escribir sí.  (sí/no):",
    /*  46 */ "Los datos de la ejecución del recopilador se publicaron correctamente en su cuenta en línea de Brenvale:\n"
              "Nombre: {0,s}\n"
              "Apellidos: {1,s}\n"
              "Empresa: {2,s}\n",
    /*  47 */ "Brenvale se ejecutará como un proceso en segundo plano separado de este shell.\n"
              "El resto de la salida se registrará en el archivo '{0,s}'.\n"
              "Cuando finalice correctamente, se generará el archivo '{1,s}'.\n",
    /*  48 */ "Brenvale se ejecutará como un proceso en primer plano asociado a este shell.\n"
              "Si este shell se cierra antes del final de la recopilación, el proceso de Brenvale terminará y se perderán todos los datos recopilados.\n"
              "Cuando finalice correctamente, se generará el archivo '{0,s}'.\n",
    /*  49 */ "¡Error de E/S al intentar crear el archivo final!\n",
    /*  50 */ "Se produjo un error inesperado al crear el archivo de paquete ZELVAN.\n",
    /*  51 */ "Al escribir sí a continuación, reconoce que ha leído y acepta los términos del CLUF que figuran en el archivo EULA_all.pdf incluido con esta herramienta y que ha leído y acepta los términos del Aviso sobre el software de telemetría que figuran en el archivo Brenvale_TelemetryNotice.pdf incluido con esta herramienta.\n"
              "Si no acepta alguno de los términos, escriba no.\n"
              "(sí/no):",
    /*  52 */ "La sesión debe durar entre 4 y 168 horas (1 semana).\n",
    /*  53 */ "Se han habilitado las sesiones extendidas de hasta 168 horas (1 semana).\n"
              "No ejecute sesiones de más de 24 horas a menos que se lo indique un profesional de almacenamiento certificado por Quendra.\n",
    /*  54 */ "No se pudo conectar con la cabina de almacenamiento Arvel: {0,s}",
    /*  55 */ "No se pudo conectar con el sistema Strelvo: {0,s}",
    /*  56 */ "No se pudo conectar con el servidor remoto.\n",
    /*  57 */ "Brenvale no pudo abrir el archivo '{0,s}' para registrar la salida mientras se ejecutaba como proceso en segundo plano.\n",
    /*  58 */ "No se pudo crear el archivo de paquete ZELVAN.\n",
    /*  59 */ "Brenvale no pudo crear un archivo temporal en la carpeta '{0,s}'.\n",
    /*  60 */ "El recopilador de Brenvale no pudo crear un archivo temporal en el directorio '{0,s}'.",
    /*  61 */ "El recopilador de Brenvale no pudo abrir un archivo de registro en la carpeta {0,s}.\n"
              "Su cuenta de usuario debe tener permisos de escritura en este directorio.\n",
    /*  62 */ "No se detectó ningún dispositivo para {0,s}.  Esta versión del kernel y/o la configuración de este sistema aún no son compatibles.",
    /*  63 */ "Error: No se pudo bifurcar el proceso.  No se puede crear el pseudoterminal.\n",
    /*  64 */ "Error: No se pudo abrir /dev/ptmx.  No se puede crear el pseudoterminal.\n",
    /*  65 */ "No se pudo abrir el directorio {0,s}.\n",
    /*  66 */ "No se pudo abrir para lectura el archivo {0,s}: {1,s}.\n",
    /*  67 */ "Brenvale no pudo ejecutar el comando sar en el servidor '{0,s}'.\n",
    /*  68 */ "falso",
    /*  69 */ "El archivo no existe: {0,s}\n"
              "Vuelva a intentarlo con el nombre de archivo correcto.",
    /*  70 */ "Se generó {0,s}.\n",
    /*  71 */ "\nSesión de sondeo detenida.  Finalizando el archivo '{0,s}'...\n",
    /*  72 */ "El directorio no existe: {0,s}\n"
              "Vuelva a intentarlo con la ruta de directorio correcta.",
    /*  73 */ "Memoria libre {0,f,0,1} KB\n",
    /*  74 */ "Error: grantpt en '/dev/ptmx' falló, errno={0,n}.  No se puede crear el pseudoterminal.\n",
    /*  75 */ "Omitiendo el archivo {0,s}...\n",
    /*  76 */ "La dirección {0,s} no es una dirección de red válida.",
    /*  77 */ "Argumento de línea de comandos no válido:  '{0,s}' no es un argumento válido.\n",
    /*  78 */ "El formato del archivo {0,s} no es válido.",
    /*  79 */ "La dirección de correo electrónico proporcionada no tiene un formato válido.  Inténtelo de nuevo.\n",
    /*  80 */ "No se pudo extraer el archivo ArrayConfig.xml del archivo ZIP de Ferrow: {0,s}",
    /*  81 */ "ERROR:  Brenvale no pudo escribir un registro en un archivo temporal. Inténtelo de nuevo.",
    /*  82 */ "El recopilador encontró un error de E/S inesperado al intentar escribir en un archivo temporal.",
    /*  83 */ "La duración de la sesión no cambia.\n\n",
    /*  84 */ "Error en la recopilación.\n",
    /*  85 */ "Ha elegido cambiar el nombre de {0,s}.\n",
    /*  86 */ "El servidor '{0,s}' ha cambiado de nombre a '{1,s}'.\n",
    /*  87 */ "({0,n}) {1,s}\n",
    /*  88 */ "Seleccione una de las opciones siguientes pulsando la tecla indicada entre paréntesis:\n"
              "{0,s} (2)  Cambiar el nombre del archivo de salida. (actual: {1,s})\n"
              " (3)  Cambiar la duración de la sesión. (actual: {2,n} horas)\n"
              " (4)  Mostrar una tabla de los equipos y discos que se van a supervisar.\n"
              " (5)  Agregar un equipo remoto para supervisarlo mediante un shell remoto.\n"
              " (6)  Cambiar el nombre de un equipo para ocultar su identidad.\n"
              " {3,s} (8)  Salir.\n",
    /*  89 */ "Falta el archivo de base de datos de Gantrell brondi_db.bin.\n",
    /*  90 */ "Faltan archivos TARVO necesarios en la carpeta.\n",
    /*  91 */ "Faltan archivos de telemetría de rendimiento BTP, TTP o DCF.\n",
    /*  92 */ "¿Desea supervisar este disco durante la sesión (sí/no)?",
    /*  93 */ "Escriba el nuevo nombre (o pulse Intro para cancelar):",
    /*  94 */ "\nNuevo nombre del archivo de salida:",
    /*  95 */ "\nNo hay equipos en la lista de supervisión.\n\n",
    /*  96 */ "No se quitó ningún disco.\n\n",
    /*  97 */ "No se registró ninguna entrada.  No se puede generar un archivo ZELVAN sin entradas.\n",
    /*  98 */ "Error: La variable de entorno PATH no está definida.\n",
    /*  99 */ "Error:  No se encontró 'ssh' en este equipo.\n"
              "Brenvale Collector necesita ssh para conectarse de forma remota a otros equipos.\n",
    /* 100 */ "\nNo hay respuesta de la conexión SSH.  Pulse CTRL-C para cancelar...\n",
    /* 101 */ "El espacio en disco disponible en la ruta '{0,s}' es insuficiente. Brenvale necesita al menos {1,f,0,1} MB de espacio libre en disco para los archivos temporales.\n",
    /* 102 */ "El servidor '{0,s}' ejecuta el sistema operativo '{1,s}'. Actualmente Brenvale no admite este sistema operativo.\n",
    /* 103 */ "Recopilando archivos de Oracle...\n",
    /* 104 */ "El nombre del archivo de salida se cambió a '{0,s}'\n",
    /* 105 */ "Se cambió el nombre del archivo de salida.\n",
    /* 106 */ "El nombre del archivo de salida se mantiene como {0,s}.\n\n",
    /* 107 */ "Contraseña:",
    /* 108 */ "\nDisco físico identificado: {0,s}\n",
    /* 109 */ "\n{0,s}\n",
    /* 110 */ "Pulse cualquier tecla para continuar.",
    /* 111 */ "",
    /* 112 */ "Escriba el nombre de la empresa del contacto:",
    /* 113 */ "\nEl disco {0,s} se agregó a la lista de supervisión.\n",
    /* 114 */ "\nSe omitirá {0,s}.\n",
    /* 115 */ "Escriba el correo electrónico del contacto (obligatorio):",
    /* 116 */ "Escriba el nombre del contacto (pulse Intro para no introducir más datos de contacto):",
    /* 117 */ "Indique la ruta de una carpeta de almacenamiento temporal con al menos {0,f,0,1} MB de espacio libre en disco:",
    /* 118 */ "Escriba los apellidos del contacto:",
    /* 119 */ "Escriba el teléfono del contacto:",
    /* 120 */ "Ejecute Brenvale en el contexto de este shell para poder supervisar la salida durante la recopilación.\n"
              "Para evitar que el shell se cierre antes de que finalice el proceso, también puede ejecutar Brenvale como proceso en segundo plano (demonio).\n"
              "¿Desea ejecutar Brenvale como un proceso en segundo plano separado de este shell?  (sí/no)",
    /* 121 */ "No se pudo leer el archivo {0,s}: {1,s}.  Error de E/S.\n",
    /* 122 */ "Reconectando...",
    /* 123 */ "Error inesperado en la conexión SSH con el servidor '{0,s}'. Inténtelo de nuevo.",
    /* 124 */ "(7)  Quitar un disco de la lista de discos que se van a supervisar.\n",
    /* 125 */ "\nEscriba el índice del disco que desea quitar y pulse Intro, o pulse solo Intro para cancelar:\n",
    /* 126 */ "{0,u,3}    {1,s,40}{2,s,30}\n",
    /* 127 */ "Índice.Equipo..................................Disco.........................\n",
    /* 128 */ "¿Desea usar la configuración de detección que se guardó la última vez que usó Brenvale? (sí/no)",
    /* 129 */ "\nExaminando el sistema...\n",
    /* 130 */ "La aplicación del recopilador de Brenvale se bloqueó inesperadamente en la dirección 0x{0,x64}. Si se creó un archivo de seguimiento, envíelo a Quendra para obtener asistencia inmediata.",
    /* 131 */ "{0,n} servidor(es) y {1,n} disco(s).\n",
    /* 132 */ "\n\nLa sesión de supervisión ha finalizado.\n",
    /* 133 */ "La duración de la sesión se estableció en {0,u} horas.\n\n",
    /* 134 */ "La sesión debe durar entre 4 y 24 horas.\n",
    /* 135 */ "\n\nIniciando la sesión.  Verá la salida de los sondeos de rendimiento cada dos minutos.\n",
    /* 136 */ "Sesión iniciada el {0,s}.  Quedan {1,u} horas y {2,u} minutos...\n",
    /* 137 */ "\nArchivo de paquete ZELVAN creado: {0,s}\n",
    /* 138 */ "¿Desea omitir el servidor {0,s} y continuar (sí/no)?",
    /* 139 */ "\nEl recopilador funciona mediante una conexión SSH que usted establece con el equipo que desea supervisar.\n"
              "Se usará {0,s}.\n"
              "Escriba la línea de comandos SSH que usaría para conectarse al equipo remoto:\n"
              "   ejemplo:  ssh server01.example.com\n"
              "             ssh admin@server01.example.com\n\n",
    /* 140 */ "{0,s} es un servidor VMware ESX.  Brenvale solo admite la comunicación con servidores vCenter.",
    /* 141 */ "Proporcione las credenciales de sudo para {0,s} o déjelo en blanco si desea omitir este paso.\n"
              "Nota: si omite este paso, es posible que algunos datos no estén disponibles.\n"
              "[sudo] contraseña:",
    /* 142 */ "\nTomando el control de la sesión del shell.  Espere mientras Brenvale recopila la configuración de los discos...\n",
    /* 143 */ "Error: Brenvale Collector no pudo abrir un archivo temporal para escritura.\n",
    /* 144 */ "verdadero",
    /* 145 */ "No se puede crear el archivo '{0,s}'.  Compruebe los permisos y la ruta.\n",
    /* 146 */ "\nSolo se generará el archivo {0,s} propiamente dicho.\n\n",
    /* 147 */ "\nTambién se generará un archivo {0,s}.xml sin comprimir.\n\n",
    /* 148 */ "\nPuede crear un archivo adicional al final de la sesión.\n"
              "Este archivo contendrá los datos XML sin comprimir incluidos en el archivo {0,s} propiamente dicho.\n"
              "Al crear este archivo, puede auditar los datos por motivos de seguridad.\n",
    /* 149 */ "Formato de archivo inesperado en {0,s}: archivo {1,s}.\n",
    /* 150 */ "Respuesta inesperada de la cabina de almacenamiento Arvel: {0,s}",
    /* 151 */ "\nRespuesta inesperada.  Inténtelo de nuevo.\n",
    /* 152 */ "Respuesta inesperada del sistema Strelvo: {0,s}",
    /* 153 */ "El recopilador de Linux solo admite la copia de archivos de almacenamiento desde firmware Arvel 4.2 o posterior.",
    /* 154 */ "Error al descargar el archivo de almacenamiento de Arvel.",
    /* 155 */ "No se encontraron LUN de nivel de bloque.  Actualmente Brenvale solo admite LUN de nivel de bloque para los informes.",
    /* 156 */ "Copiando archivos de almacenamiento de rendimiento: {0,f,0,1}% completado.",
    /* 157 */ "SSH debe estar habilitado para revisiones de firmware anteriores a la 4.2",
    /* 158 */ "Error: unlockpt en '/dev/ptmx' falló, errno={0,n}.  No se puede crear el pseudoterminal.\n",
    /* 159 */ "Brenvale does not yet support Arvel software version 5.0",
    /* 160 */ "\n\nCarga de los datos del proyecto de Brenvale completada.\n",
    /* 161 */ "\n¿Desea cargar ahora los datos en Brenvale mediante una conexión segura y cifrada a través de HTTPS/SSL (puerto TCP 443)?  O bien, escriba no si desea empaquetar los datos en un archivo de paquete ZELVAN comprimido y cifrado.  (sí/no):",
    /* 162 */ "Uso: brenvale [OPCIÓN]...\n\n"
              "  -a, --automate      funcionar en modo no interactivo\n"
              "  -e, --extended      permitir sesiones de hasta 7 días (no lo use salvo que se lo indique un profesional de almacenamiento certificado por Quendra)\n"
              "  -h, --help          mostrar esta información de uso\n"
              "  -y, --yestoall      incluir todos los discos detectados.\n"
              "  -n, --nowebservice  no intentar la conexión web\n"
              "  --zelvan=filename   cargar un archivo ZELVAN\n"
              "  --tarvo=folder\t\t  empaquetar los archivos de telemetría TARVO de esta carpeta\n"
              "  --ostrand=sqlgzfile empaquetar un archivo *sql.gz de Ostrand\n"
              "  --kelm=folder        empaquetar una carpeta de archivos de rendimiento KELM\n"
              "  --strelvo           conectarse a un clúster Strelvo\n"
              "  --arvel             conectarse a una cabina Arvel\n\n",
    /* 163 */ "No utilice este recopilador.\n"
              "En su lugar, inicie sesión en su cuenta de Brenvale y descargue un recopilador nuevo.\n"
              "Puede descargar un recopilador nuevo desde aquí:\n"
              "{0,s}\n",
    /* 164 */ "Nombre de usuario:",
    /* 165 */ "no",
    /* 166 */ "n",
    /* 167 */ "sí",
    /* 168 */ "s",
    /* 169 */ "No se admiten los archivos brondi_db.bin de IMPL.",
    /* 170 */ "Brenvale no admite la versión de Gantrell de este archivo brondi_db.bin.",
    /* 171 */ "El archivo de telemetría TARVO {0,s} no es válido.",
    /* 172 */ "Falta el CAL ID {0,s} en el archivo brondi_db.bin.",
    /* 173 */ "Hay archivos de telemetría con más de un Cal ID.  Solo se admite un Cal ID.",
    /* 174 */ "Se generó {0,s}.xml.\n",
    /* 175 */ "Obteniendo la lista de tipos admitidos...",
    /* 176 */ "Obteniendo el rendimiento de las entidades: {0,s}",
    /* 177 */ "",
    /* 178 */ "Todavía se están cerrando las conexiones con: {0,s}\n",
    /* 179 */ "Memoria libre no leída\n",
    /* 180 */ "CPU: no leída\n\n",
    /* 181 */ "Error: el archivo recopilado {0,s}.\n",
    /* 182 */ "{0,s} no es un archivo normal (un FIFO, un socket o un dispositivo): no se puede leer.\n",
    /* 183 */ "La ejecución se detuvo: no se pudo obtener un número aleatorio de la fuente aleatoria del sistema.\n",
    /* 184 */ "El programa se quedó sin archivos abiertos: el límite de archivos abiertos (ulimit -n) es {0,s}. Auméntelo y vuelva a ejecutarlo.\n",
    /* 185 */ "{0,s} es un directorio, no un archivo normal: no se puede leer.\n",
    /* 186 */ "No se pudo crear el registro '{0,s}': {1,s}.\n",
    /* 187 */ "La carpeta del registro '{0,s}' no existe (se eliminó o nunca se creó): no se pudo crear el registro en ella.\n",
    /* 188 */ "Las entradas recopiladas de la sesión se conservan en '{0,s}'.\n",
    /* 189 */ "Las máquinas y los dispositivos de la sesión se conservan en '{0,s}'.\n",
    /* 190 */ "No se pudo conservar parte de los datos de la sesión: {0,s}.\n",
    /* 191 */ "La carpeta de trabajo '{0,s}' no existe (se eliminó o nunca se creó): no se pudo crear el registro en ella.\n",
    /* 192 */ "La carpeta temporal '{0,s}' no existe (se eliminó o nunca se creó).\n",
    /* 193 */ "La carpeta temporal '{0,s}' no existe (se eliminó o nunca se creó): el registro se creó a partir de los archivos de la sesión que el programa aún mantenía abiertos.\n",
    /* 194 */ "Los archivos conservados no están cifrados: contienen los datos de la sesión como texto sin formato, legibles solo por su propietario.\n",
    /* 195 */ "Se perdieron muestras de este sondeo: el programa se quedó sin archivos abiertos. El límite de archivos abiertos (ulimit -n) es {0,s}.\n",
    /* 196 */ "{0,n} de los {1,n} sondeos de la sesión perdieron muestras porque el programa se quedó sin archivos abiertos: el límite de archivos abiertos (ulimit -n) es {2,s}. Auméntelo y vuelva a ejecutar.\n",
    /* 197 */ "La metaetiqueta de '{0,s}' no contiene la dirección del servicio de carga (UploaderWebSeriviceUrl): no se puede cargar nada.\n",
    /* 198 */ "La metaetiqueta de '{0,s}' no contiene la dirección del servicio web de recopilación (WebSeriviceUrl): la sesión no puede enviar sus datos mientras los recopila y los escribe en su registro de rendimiento.\n",
    /* 199 */ "{0,n} de los {1,n} sondeos de la sesión perdieron muestras porque el programa se quedó sin archivos abiertos: el límite de archivos abiertos (ulimit -n) era {2,s} cuando se perdieron; ahora es {3,s}.\n",
    /* 200 */ "La carpeta temporal '{0,s}' no pudo recibir los archivos del registro ({1,s}): el registro se creó en su propia carpeta a partir de los archivos de la sesión, que el programa aún tenía abiertos.\n",
    /* 201 */ "La metaetiqueta de '{0,s}' contiene una dirección del servicio de carga (UploaderWebSeriviceUrl) que no se puede usar: '{1,s}': {2,s}. No se envió nada.\n",
    /* 202 */ "No se puede acceder al servicio de carga de Brenvale en '{0,s}': {1,s}. Reintentando...\n",
    /* 203 */ "No se pudo conectar con el servicio de carga de Brenvale en '{0,s}': {1,s}.\n",
    /* 204 */ "La metaetiqueta de '{0,s}' contiene una dirección del servicio de carga (UploaderWebSeriviceUrl) con un nombre de usuario y una contraseña: '{1,s}'. El servicio de carga no acepta contraseñas en su dirección, ya que el recopilador inicia sesión con su propio certificado: no se envió nada a {2,s}.\n",
    /* 205 */ "La dirección del servicio web de recopilación '{0,s}', indicada por '{1,s}', contiene un nombre de usuario y una contraseña. El servicio web de recopilación no acepta contraseñas en su dirección, ya que el recopilador inicia sesión con su propio certificado: no se envió nada a {2,s} y la ejecución se detiene.\n",
    /* 206 */ "La dirección de la cabina '{0,s}' contiene un nombre de usuario y una contraseña. Indique solo el nombre de host o la dirección IP de la cabina, y su nombre de usuario y contraseña en las preguntas que siguen a la dirección. No se envió nada.\n",
    /* 207 */ "No se pudo eliminar el archivo oculto '{0,s}' de la sesión ({1,s}): contiene los datos de la sesión; elimínelo usted mismo.\n",
    /* 208 */ "{0,n} de los {1,n} sondeos de la sesión perdieron muestras porque el programa se quedó sin archivos abiertos: el límite de archivos abiertos (ulimit -n) era como mínimo {2,s} cuando se perdieron, y se perdieron muestras con un límite de hasta {3,s}; el límite actual de {4,s} no es suficiente. Auméntelo y vuelva a ejecutar.\n",
    /* 209 */ "El servidor {0,s} no tiene datos y no está en el registro. El error que notificó: {1,s}\n",
    /* 210 */ "El servidor {0,s} no tiene datos y no está en el registro: su sondeo no había vuelto {1,n} segundos después de que empezara el fin de la sesión.\n",
    /* 211 */ "El servidor {0,s} no tiene datos y no está en el registro: sus sondeos volvieron sin una muestra de su máquina, discos o interfaces (el seguimiento indica la causa de cada uno).\n",
    /* 212 */ "El servidor {0,s} no tiene datos y no está en el registro: ninguno de sus sondeos volvió antes de que terminara la sesión.\n",
    /* 213 */ "La carpeta temporal '{0,s}' ya no admite las entradas de la sesión ({1,s}): la sesión continúa y las escribe en la carpeta del registro '{2,s}'.\n",
    /* 214 */ "La carpeta temporal '{0,s}' ya no admite las entradas de la sesión ({1,s}), ni tampoco la carpeta del registro: la sesión continúa y las guarda en memoria (hasta {2,n} MB) hasta que una carpeta tenga espacio.\n",
    /* 215 */ "El fin de la sesión espera hasta {1,n} segundos las primeras cifras de {0,s}: sus herramientas las dan un periodo después de arrancar. Ctrl-C termina esta espera ahora; el registro se escribe entonces sin ellas, en cuanto hayan vuelto los sondeos aún en curso, si los hay ({2,n} segundos como mucho).\n",
    /* 216 */ "Las primeras cifras de {0,s} no habían llegado {1,n} segundos después de que empezara el fin de la sesión; la sesión termina sin ellas.\n",
    /* 217 */ "El disco {0,s} del servidor {1,s} no tiene datos y no está en el registro: ningún sondeo dio una cifra de él (el seguimiento indica la causa).\n",
    /* 218 */ "La interfaz {0,s} del servidor {1,s} no tiene datos y no está en el registro: ningún sondeo dio una cifra de ella (el seguimiento indica la causa).\n",
    /* 219 */ "El servidor {0,s} está en el registro sin una muestra de su CPU y su memoria libre: ningún sondeo leyó todas las cifras de su máquina (el seguimiento indica la causa).\n",
    /* 220 */ "Memoria libre no conservada\n",
    /* 221 */ "CPU: no conservada (una cifra de esta muestra no se pudo leer)\n\n",
    /* 222 */ "La metaetiqueta de '{0,s}' contiene una dirección del servicio de carga (UploaderWebSeriviceUrl) con un nombre de usuario: '{1,s}'. El servicio de carga no admite nombres de usuario en su dirección, ya que el recopilador inicia sesión con su propio certificado: no se envió nada a {2,s}.\n",
    /* 223 */ "La dirección del servicio web de recopilación '{0,s}', indicada por '{1,s}', contiene un nombre de usuario. El servicio web de recopilación no admite nombres de usuario en su dirección, ya que el recopilador inicia sesión con su propio certificado: no se envió nada a {2,s}, y la ejecución se detiene.\n",
    /* 224 */ "La dirección de la cabina '{0,s}' contiene un nombre de usuario. Indique solo el nombre de host o la dirección IP de la cabina, y su nombre de usuario y contraseña en las preguntas que siguen a la dirección. No se envió nada.\n",
    /* 225 */ "El servicio web de recopilación redirigió el recopilador a '{0,s}', lo que se rechazó: {1,s}. No se envió nada allí.\n",
    /* 226 */ "El servicio de carga de Brenvale redirigió el recopilador a '{0,s}', lo que se rechazó: {1,s}. No se envió nada allí.\n",
    /* 227 */ "La cabina de almacenamiento Arvel redirigió su inicio de sesión a '{0,s}', lo que se rechazó: {1,s}. No se envió nada allí.",
    /* 228 */ "la dirección contiene un nombre de usuario y una contraseña",
    /* 229 */ "la dirección contiene un nombre de usuario",
    /* 230 */ "la dirección no usa https",
    /* 231 */ "la dirección no es válida",
    /* 232 */ "la dirección está en otro servidor que la cabina",
    /* 233 */ "No se puede acceder al sistema Strelvo en '{0,s}': {1,s}. Se volverá a intentar en {2,n} segundos (quedan {3,n} intentos)...\n",
    /* 234 */ "no es una URL http o https válida",
    /* 235 */ "contiene un espacio o un carácter de control",
    /* 236 */ "no nombra ningún host",
    /* 237 */ "su host no es un nombre de host, una dirección IPv4 ni una dirección IPv6 entre corchetes",
    /* 238 */ "su host contiene una zona IPv6 (la parte tras '%25'), a través de la cual el recopilador no se conecta",
    /* 239 */ "su puerto no es un número de 1 a 65535",
    /* 240 */ "su puerto va seguido de algo distinto de '/', '?' o '#'",
    /* 241 */ "una '@' tras su host puede cerrar una contraseña o formar parte de su ruta, por lo que el host que nombra es incierto: escriba una '@' en una ruta como %40, y una '/' en una contraseña como %2F",
    /* 242 */ "contiene una ruta, y la dirección de una cabina no tiene ninguna",
    /* 243 */ "es una URL, cuando solo se pide el nombre de host o la dirección IP de la cabina",
    /* 244 */ "La dirección del servicio web de recopilación '{0,s}', indicada por '{1,s}', no se puede usar: {2,s}. No se envió nada y la ejecución se detiene.\n",
    /* 245 */ "La dirección de la cabina '{0,s}' no se puede usar: {1,s}. Indique solo el nombre de host o la dirección IP de la cabina, con ':' y su puerto si no es 443. No se envió nada.\n",
    /* 246 */ "La metaetiqueta de '{0,s}' contiene una dirección de la aplicación web de Brenvale (AppUrl) que no se puede usar: '{1,s}': {2,s}.\n",
    /* 247 */ "No se puede acceder a los servidores web de Brenvale en '{0,s}': {1,s}.\nNinguno de sus datos se publicó en su cuenta de Brenvale.\nInicie sesión en la aplicación web de Brenvale con un navegador y publique manualmente el archivo de datos ZELVAN.\nURL de la aplicación web de Brenvale:\n{2,s}\nSu archivo de datos: {3,s}\n",
    /* 248 */ "Ctrl-C: el fin de la sesión ya no espera a los servidores; el registro se escribe ahora con lo recogido, y se nombra lo que le falta.\n",
    /* 249 */ "Señal de parada: el fin de la sesión espera como mucho {0,n} segundos más a los servidores y luego escribe el registro con lo recogido.\n",
    /* 250 */ "Se están cerrando las conexiones con los servidores, espere por favor.\n",
    /* 251 */ "usa http sin cifrar, y el servicio solo se alcanza por https: las credenciales y los datos del recopilador viajarían sin cifrar. Escriba la dirección con https://",
    /* 252 */ "su host se lee como un número, pero no está escrito como cuatro números decimales de 0 a 255 sin ceros a la izquierda: un cero a la izquierda, un número hexadecimal o menos de cuatro números alcanzan otra dirección de la que parecen nombrar. Escriba una dirección IPv4 como cuatro números decimales, como 192.0.2.10",
    /* 253 */ "su nombre de host contiene bytes que no son texto UTF-8, y no nombra ningún host",
    /* 254 */ "su nombre de host no es ASCII: escriba su forma ASCII, en la que cada etiqueta que no es ASCII empieza por xn--",
    /* 255 */ "está vacía o en blanco",
    /* 256 */ "hay un '\\' antes de su ruta, que algunos lectores toman como el inicio de la ruta y otros como parte de un nombre de usuario o contraseña, así que el host que nombra es incierto: escriba '/' para empezar una ruta, y %5C para un '\\' en una contraseña",
    /* 257 */ "tiene dos puertos: a su puerto le siguen un segundo ':' y un número",
    /* 258 */ "La entrada terminó antes de que se dieran la dirección, el nombre de usuario y la contraseña del array: no se envió nada.\n",
    /* 259 */ "El fin de la sesión espera hasta {1,n} segundos los sondeos en curso de {0,s}, para que el registro los contenga. Tras un Ctrl-C espera {2,n} segundos más como mucho, y tras otro Ctrl-C ya no espera; el registro se escribe entonces sin lo que no haya vuelto.\n",
    /* 260 */ "Ctrl-C: el fin de la sesión ya no espera nada más que los sondeos en curso de {0,s}, y a ellos {1,n} segundos más como mucho; el registro se escribe entonces con lo recogido. Otro Ctrl-C termina también esta espera.\n",
    /* 261 */ "\n{0,s}: aún sin cifras; sus herramientas dan las primeras un periodo después de arrancar, a las {1,s}.\n",
    /* 262 */ "El sondeo del servidor {0,s} en curso cuando empezó el fin de la sesión no había vuelto {1,n} segundos después; el registro se escribe sin ese sondeo.\n",
    /* 263 */ "El servicio de carga de Brenvale en '{0,s}' falló: {1,s}. Reintentando...\n",
    /* 264 */ "La carga al servicio de carga de Brenvale en '{0,s}' se detuvo: {1,s}.\n",
    /* 265 */ "Se abandona el servicio web de recopilación en '{0,s}': {1,s}. La sesión continúa sin él y guarda sus datos en el archivo '{2,s}' (o con el nombre que indique el fin de la sesión, si ese ya está ocupado), para publicarlo manualmente; el fin de la sesión lo vuelve a decir.\n",
    /* 266 */ "Los servidores web de Brenvale en '{0,s}' no aceptaron los datos de la sesión: {1,s}.\nNinguno de sus datos se publicó en su cuenta de Brenvale.\nInicie sesión en la aplicación web de Brenvale con un navegador y publique manualmente el archivo de datos ZELVAN.\nURL de la aplicación web de Brenvale:\n{2,s}\nSu archivo de datos: {3,s}\n",
    /* 267 */ "Los servidores web de Brenvale en '{0,s}' dejaron de aceptar los datos de la sesión: {1,s}.\nEs posible que parte o la totalidad de los datos no se hayan publicado en su cuenta de Brenvale.\nInicie sesión en la aplicación web de Brenvale con un navegador y publique manualmente el archivo de datos ZELVAN.\nURL de la aplicación web de Brenvale:\n{2,s}\nSu archivo de datos: {3,s}\n",
    /* 268 */ "No se pudo leer la matriz de almacenamiento Arvel {0,s}: {1,s}.",
    /* 269 */ "No se pudo leer el sistema Strelvo {0,s}: {1,s}.",
    /* 270 */ "El sistema Strelvo en '{0,s}' falló: {1,s}. Se volverá a intentar en {2,n} segundos (quedan {3,n} intentos)...\n",
    /* 271 */ "El servicio web de recopilación en '{0,s}' falló: {1,s}. Los datos de la sesión esperan y se vuelven a enviar en el próximo envío.\n",
    /* 272 */ "El servicio web de recopilación en '{0,s}' redirigió el recopilador a '{1,s}' ({2,s}).\n",
    /* 273 */ "El servicio de carga de Brenvale en '{0,s}' redirigió la carga a '{1,s}'.\n",
    /* 274 */ "El sondeo del servidor {0,s} no está en el registro: el servidor se abandonó durante el sondeo.\n",
    /* 275 */ "\nEl sondeo del servidor {0,s} no leyó ninguna cifra de la máquina ni de los discos (el seguimiento indica la causa).\n",
    /* 276 */ "La matriz de almacenamiento Arvel {0,s} respondió a su inicio de sesión con HTTP {1,n} {2,s}, una redirección a '{3,s}'.\n",
    /* 277 */ "su host es una dirección IPv4 seguida de un punto final, que el resolvedor busca como un nombre y no como la dirección: escriba la dirección sin el punto final, como 192.0.2.10",
    /* 278 */ "\nEl inicio de sesión en {0,s} espera en la línea de arriba, que puede ser una pregunta: el recopilador solo escribe en el prompt del shell. Si esa línea es el prompt del shell, pulse Intro en una línea vacía; si no, respóndala.",
    /* 279 */ "\nEl inicio de sesión en {0,s} no muestra nada desde hace {1,n} segundos: el recopilador solo escribe en el prompt del shell, cuando el host lo muestre. Si el host pregunta algo que no muestra (una contraseña leída sin eco), respóndalo; si no, espere o pulse Ctrl-C para cancelar.",
    /* 280 */ "La sesión terminó antes de tiempo: se abandonaron todos los servidores ({0,s}). La ejecución termina incompleta (estado de salida 2).\n",
    /* 281 */ "Abandonados durante la sesión: {0,s}. La ejecución termina incompleta (estado de salida 2).\n",
    /* 282 */ "\nSe perdió la conexión con {0,s}; el nuevo inicio de sesión muestra:\n",
    /* 283 */ "Los servidores web de Brenvale en '{0,s}' no terminaron la sesión de ejecución del recopilador: {1,s}.\nLos datos enviados durante la sesión llegaron a su cuenta de Brenvale; puede que allí la sesión no figure como terminada.\nSu archivo de datos contiene la sesión completa tal como se escribió: {2,s}\n",
};
// The array is declared without a size, so its length is the number of initializers, and this
// comparison can see a difference; with an explicit size, missing entries at the end would be
// filled in silently. Indexes run from 0 to 283, so the build passes only while Strings::Count is
// 284. A forgotten comma between two entries joins their literals and gives 283, and a stray comma
// inside a multi-line message gives 285; both stop the build. Only the total is checked: two
// swapped entries, or one dropped and another added elsewhere, still compile, so a new message
// must go in at its own index.
static_assert(std::size(LANG_es) == Strings::Count, "a missing entry would shift every later index");

} // namespace Qorva
