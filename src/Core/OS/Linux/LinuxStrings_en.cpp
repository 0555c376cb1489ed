// The English console messages, by index. Every other table holds the same messages under
// the same indices with exactly the same placeholders, so one argument list serves them all.
#include <iterator>

#include "Core/OS/Linux/LinuxStrings.h"

namespace Qorva {

// Looks up a message by position alone: the numbers in the margin are comments the compiler
// ignores, so a new message goes at the end and a retired one must leave an entry behind, as the
// empty strings at 12, 13, 27, 111 and 177 do. Adjacent literals join into one entry, so the two
// lines of entry 20 share one index and only a comma ends an entry. The number in a placeholder
// picks the argument, not its place in the text: entry 215 prints argument 1 before argument 0.
// constinit makes the build fail unless the table is constant-initialized, so it is ready before
// dynamic initializers run.
constinit const StaticString LANG_en[] = {
    /*   0 */ "\nAdd remote server canceled.\n",
    /*   1 */ "Address:",
    /*   2 */ "File {0,s} is not in the GZIP format.",
    /*   3 */ "File {0,s} is not a GZIP of a PostgreSQL dump format.",
    /*   4 */ "Failed to open the file {0,s}.",
    /*   5 */ "(1)  Begin monitoring\n",
    /*   6 */ "Beginning upload to Brenvale...\n",
    /*   7 */ "Cancelling.\n",
    /*   8 */ "\nType the number of the machine to change and click enter, or click enter to cancel:\n",
    /*   9 */ "The server will still be refered to as '{0,s}'.\n",
    /*  10 */ "\nEnter in the number of hours to run the session (default is 24):",
    /*  11 */ "Unable to process array configuration file",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "Consistency problem while loading the Collector file- files do not match",
    /*  15 */ "Brenvale Collector (version {0,s}) running.\n",
    /*  16 */ "Communication with remote server canceled.\n",
    /*  17 */ "Connected to the Brenvale uploader service...\n",
    /*  18 */ "Connecting to remote server '{0,s}'... \n",
    /*  19 */ "\nConnection to the Brenvale uploader service lost\n",
    /*  20 */ "Provide your contact information.\n"
              "This will be embedded into the resulting data file.\n",
    /*  21 */ "CPU: {0,f,0,1} %\n\n",
    /*  22 */ "Would you like to create an uncompressed file of xml at the end of the session (yes/no)?",
    /*  23 */ "Creating ZELVAN package file {0,s}...",
    /*  24 */ "Brenvale_TroubleshootingTrace.txt",
    /*  25 */ "Brenvale_TroubleshootingTrace{0,u}.txt",
    /*  26 */ "Outputting debug trace to {0,s}\n",
    /*  27 */ "",
    /*  28 */ "The directory {0,s} does not exist.\n",
    /*  29 */ "Identified {0,n} physical disks on server '{1,s}'.\n",
    /*  30 */ "WARNING: You are already monitoring a {0,s} {1,s}!\n",
    /*  31 */ "Free: {0,f,0,2} GB\n",
    /*  32 */ "{0,s,40}{1,s,30}\n",
    /*  33 */ "{0,s} {1,s} removed from list.\n\n",
    /*  34 */ "{0,s,11} {1,f,11,1} {2,f,11,1} {3,f,11,1} {4,f,11,1}\n",
    /*  35 */ "Disk           ReadIOPS     WriteIOPS    ReadLatency  WriteLatency\n",
    /*  36 */ "Size: {0,f,0,2} GB\n",
    /*  37 */ "Machine.................................Disk..........................\n",
    /*  38 */ "\nThe following disks will be monitored:\n",
    /*  39 */ "Used: {0,f,0,2} GB\n",
    /*  40 */ "Brenvale_Configuration.xml",
    /*  41 */ "\nAny information collected will be published to this account.\n"
              "First Name: {0,s}\n"
              "Last Name: {1,s}\n"
              "Company: {2,s}\n"
              "This collector was built on your behalf by a systems consultant.\n"
              "First Name: {3,s}\n"
              "Last Name: {4,s}\n"
              "Company: {5,s}\n"
              "Email: {6,s}\n"
              "Any information that you collect will be shared with this consultant's Brenvale account.\n"
              "Do you wish to proceed?  (yes/no):",
    /*  42 */ "Please confirm your identity.\n"
              "Any information collected will be published to this account.\n"
              "First Name: {0,s}\n"
              "Last Name: {1,s}\n"
              "Company: {2,s}\n"
              "Is this correct? (yes/no):",
    /*  43 */ "Brenvale_STDOUT",
    /*  44 */ "The connection with the Brenvale Web Servers was lost during collection.\n"
              "Some or all of your data may not have been posted to your Brenvale account.\n"
              "Please login to the Brenvale web application with a browser and manually post the ZELVAN data file.\n"
              "The Brenvale web application URL:\n"
              "{0,s}\n"
              "Your data file: {1,s}\n",
    /*  45 */ "Please type yes if you want Brenvale to establish a secure (HTTPS) connection with Quendra servers and submit data to your Brenvale account as it is collected.\n"
              "Or, type no to instead save your data to a file, that you will have to manually submit later to the Brenvale web servers for processing.\n"
              "Quendra recommends that you type yes.  (yes/no):",
    /*  46 */ "The Collector Run data has been successfully posted to your Brenvale online account:\n"
              "First Name: {0,s}\n"
              "Last Name: {1,s}\n"
              "Company: {2,s}\n",
    /*  47 */ "Brenvale will run as a background process detached from this shell.\n"
              "Further ouput information will be logged to the file '{0,s}'.\n"
              "Upon successful completion, the '{1,s}' file will generate.\n",
    /*  48 */ "Brenvale will run as a foreground process attached to this shell.\n"
              "If this shell closes before the end of the collection, the Brenvale process will terminate, and any collected data will be lost.\n"
              "Upon successful complete, the '{0,s}' file will generate.\n",
    /*  49 */ "IO Error attempting to create the finalized file!\n",
    /*  50 */ "An unexpected error was encountered creating the ZELVAN package file.\n",
    /*  51 */ "By typing yes below, you acknowledge that you have read and accept the terms of the EULA found in the EULA_all.pdf file included with this tool and that you have read and accept the terms of the Telemetry Software Notice found in the Brenvale_TelemetryNotice.pdf file included with this tool.\n"
              "If you do not accept any of the terms, please type no.\n"
              "(yes/no):",
    /*  52 */ "The session must be between 4 hours and 168 hours (1 week).\n",
    /*  53 */ "Extended sessions of up to 168 hours (1 week) have been enabled.\n"
              "Do not run sessions for more than 24 hours unless advised by a Quendra certified storage professional.\n",
    /*  54 */ "Failed to connect to the Arvel storage array: {0,s}",
    /*  55 */ "Failed to connect to the Strelvo system: {0,s}",
    /*  56 */ "Failed to connect with remote server.\n",
    /*  57 */ "Brenvale failed to open file '{0,s}' to log output while running as a background process.\n",
    /*  58 */ "Failed to create the ZELVAN package file.\n",
    /*  59 */ "Brenvale failed to create a temporary file in the folder '{0,s}'.\n",
    /*  60 */ "The Brenvale collector failed to create a temporary file in the directory '{0,s}'.",
    /*  61 */ "The Brenvale collector was unable to open a log file in the folder {0,s}.\n"
              "Your user account must have write permissions to this directory.\n",
    /*  62 */ "Failed to detect any devices for {0,s}.  Support for this kernel version and/or the configuration of this system is not yet available.",
    /*  63 */ "Error: Failed to fork process.  Cannot create pseudo-terminal.\n",
    /*  64 */ "Error: Failed to open /dev/ptmx.  Cannot create pseudo-terminal.\n",
    /*  65 */ "Failed to open directory {0,s}.\n",
    /*  66 */ "Failed to open file {0,s}: {1,s} for reading.\n",
    /*  67 */ "Brenvale failed to execute the sar command on server '{0,s}'.\n",
    /*  68 */ "false",
    /*  69 */ "File does not exist: {0,s}\n"
              "Please try again with the correct filename.",
    /*  70 */ "{0,s} generated.\n",
    /*  71 */ "\nPolling session stopped.  Finishing up the '{0,s}' file...\n",
    /*  72 */ "The directory does not exist: {0,s}\n"
              "Please try again with the correct directory path.",
    /*  73 */ "Free Memory {0,f,0,1} KB\n",
    /*  74 */ "Error: grantpt on '/dev/ptmx' failed errno={0,n}.  Cannot create pseudo-terminal.\n",
    /*  75 */ "Ignoring file {0,s}...\n",
    /*  76 */ "The address {0,s} is not a valid network address.",
    /*  77 */ "Invalid command line argument:  '{0,s}' is not a valid argument.\n",
    /*  78 */ "The {0,s} file format is not valid.",
    /*  79 */ "The email address you provided is not in a valid format.  Please try again.\n",
    /*  80 */ "Failed to extract the ArrayConfig.xml file from the Ferrow ZIP file: {0,s}",
    /*  81 */ "ERROR:  Brenvale was unable to write a record to a temporary file. Try again.",
    /*  82 */ "The collector encountered an unexpected IO error attempting to write to a temporary file.",
    /*  83 */ "Leaving the session hours setting unchanged.\n\n",
    /*  84 */ "Collection failed.\n",
    /*  85 */ "You have selected to change the name of {0,s}.\n",
    /*  86 */ "The server '{0,s}' has been renamed '{1,s}'.\n",
    /*  87 */ "({0,n}) {1,s}\n",
    /*  88 */ "Please select one of the following options by pressing the key in parentheses:\n"
              "{0,s} (2)  Change the output filename. (currently {1,s})\n"
              " (3)  Change the session duration. (currently {2,n} hours)\n"
              " (4)  Show a table of the current machines and disks to be monitored.\n"
              " (5)  Add a remote machine to be monitored using a remote shell.\n"
              " (6)  Change the name of a machine to hide its identity.\n"
              " {3,s} (8)  Quit.\n",
    /*  89 */ "Missing brondi_db.bin Gantrell Database File.\n",
    /*  90 */ "The folder is missing required TARVO files.\n",
    /*  91 */ "Missing BTP, TTP, or DCF performance telemetry files.\n",
    /*  92 */ "Would you like to monitor this disk during the session (yes/no)?",
    /*  93 */ "Enter the new name (or press return to cancel):",
    /*  94 */ "\nNew output filename:",
    /*  95 */ "\nThere are no machines in the monitoring list.\n\n",
    /*  96 */ "No disk was removed.\n\n",
    /*  97 */ "No entries were recorded.  Cannot generate an ZELVAN file without entries.\n",
    /*  98 */ "Error: No PATH environment variable is set.\n",
    /*  99 */ "Error:  Was not able to locate 'ssh' on this machine.\n"
              "The Brenvale Collector requires ssh to remotely connect to other machines.\n",
    /* 100 */ "\nNo response from the SSH connection.  Hit CTRL-C to cancel...\n",
    /* 101 */ "The available disk space at path '{0,s}' is insufficient. Brenvale requires at least {1,f,0,1} MB of free disk space for temporary files.\n",
    /* 102 */ "Server '{0,s}' is running the operating system '{1,s}'. At this time this operating system is not currently supported by Brenvale.\n",
    /* 103 */ "Gathering oracle files...\n",
    /* 104 */ "Output filename changed to '{0,s}'\n",
    /* 105 */ "Output filename changed.\n",
    /* 106 */ "Leaving output filename unchanged at {0,s}.\n\n",
    /* 107 */ "Password:",
    /* 108 */ "\nPhysical disk identified: {0,s}\n",
    /* 109 */ "\n{0,s}\n",
    /* 110 */ "Press any key to continue.",
    /* 111 */ "",
    /* 112 */ "Enter contact company name:",
    /* 113 */ "\nDisk {0,s} added to monitoring list.\n",
    /* 114 */ "\n{0,s} will be ignored.\n",
    /* 115 */ "Enter contact e-mail (required):",
    /* 116 */ "Enter contact's first name (return, to skip entering any more contact info):",
    /* 117 */ "Provide a path to a folder for temporary storage with at least {0,f,0,1} MB of free disk space:",
    /* 118 */ "Enter contact last name:",
    /* 119 */ "Enter contact phone:",
    /* 120 */ "Run Brenvale in the context of this shell so you can monitor output during collection.\n"
              "To avoid the shell closing before the process completes, you can also run Brenvale as a background process (daemon).\n"
              "Would you like Brenvale to run as a background process detached from this shell?  (yes/no)",
    /* 121 */ "Failed to read file {0,s}: {1,s}.  IO Error.\n",
    /* 122 */ "Reconnecting...",
    /* 123 */ "Unexpected error with the SSH connection to server '{0,s}'. Try again.",
    /* 124 */ "(7)  Remove a disk from the list of disks to be monitored.\n",
    /* 125 */ "\nEnter the index of the disk you wish to remove and hit enter or hit enter to cancel:\n",
    /* 126 */ "{0,u,3}    {1,s,40}{2,s,30}\n",
    /* 127 */ "Index..Machine.................................Disk..........................\n",
    /* 128 */ "Would you like to use the previous discovery configuration saved from the last time you used Brenvale? (yes/no)",
    /* 129 */ "\nScanning system...\n",
    /* 130 */ "The Brenvale collector application has unexpectedly crashed at address 0x{0,x64}. If a trace file was created, submit this to Quendra for immediate assistance.",
    /* 131 */ "{0,n} server(s) and {1,n} disk(s).\n",
    /* 132 */ "\n\nMonitor session is now complete.\n",
    /* 133 */ "The session duration has been set to {0,u} hours.\n\n",
    /* 134 */ "The session must be between 4 hours and 24 hours.\n",
    /* 135 */ "\n\nBeginning the session.  You should see output from the performance polls every two minutes.\n",
    /* 136 */ "Session started at {0,s}.  {1,u} hours and {2,u} minutes remaining...\n",
    /* 137 */ "\nZELVAN package file created: {0,s}\n",
    /* 138 */ "Would you like to ignore server {0,s} and continue (yes/no)?",
    /* 139 */ "\nThe collector works by letting you establish a SSH connection with the machine to monitor.\n"
              "{0,s} will be used.\n"
              "Enter the SSH command line you would use to connect to the remote machine:\n"
              "   example:  ssh server01.example.com\n"
              "             ssh admin@server01.example.com\n\n",
    /* 140 */ "{0,s} is a VMware ESX server.  Brenvale only supports communication with vCenter servers.",
    /* 141 */ "Please provide sudo credentials for {0,s} or leave blank if you wish to skip.\n"
              "Note, if you skip this step, some data may not be available.\n"
              "[sudo] password:",
    /* 142 */ "\nTaking over the shell session.  Please wait as Brenvale gathers disk configuration...\n",
    /* 143 */ "Error: The Brenvale Collector was unable to open a temporary file for writing.\n",
    /* 144 */ "true",
    /* 145 */ "Unable to create the file '{0,s}'.  Check permissions and the path.\n",
    /* 146 */ "\nOnly the actual {0,s} file will be generated.\n\n",
    /* 147 */ "\nAn uncompressed {0,s}.xml will also be generated.\n\n",
    /* 148 */ "\nYou may create an additional file at the end of the session.\n"
              "This file will contain the uncompressed XML data that is included in the actual {0,s} file.\n"
              "By creating this file, you may audit the data for security purposes.\n",
    /* 149 */ "Unexpected file format in {0,s}: {1,s} file.\n",
    /* 150 */ "Unexpected response from the Arvel storage array: {0,s}",
    /* 151 */ "\nUnexpected response.  Please try again.\n",
    /* 152 */ "Unexpected response from the Strelvo system: {0,s}",
    /* 153 */ "The Linux collector only supports copying archive files from Arvel 4.2+ firmware.",
    /* 154 */ "Downloading Arvel archive file failed.",
    /* 155 */ "No block level LUNs found.  Brenvale currently only supports block level LUNs for reporting.",
    /* 156 */ "Copying performance archive files: {0,f,0,1}% complete.",
    /* 157 */ "SSH must be enabled for firmware revisions less than 4.2",
    /* 158 */ "Error: unlockpt on '/dev/ptmx' failed errno={0,n}.  Cannot create pseudo-terminal.\n",
    /* 159 */ "Brenvale does not yet support Arvel software version 5.0",
    /* 160 */ "\n\nUploading Brenvale project data completed.\n",
    /* 161 */ "\nWould you like to upload the data now to Brenvale via an encrypted, secure connection over HTTPS/SSL (TCP port 443)?  Or, type no if you wish to package the data into a compressed, encrypted ZELVAN package file.  (yes/no):",
    /* 162 */ "Usage: brenvale [OPTION]...\n\n"
              "  -a, --automate      operate in a non-interactive mode\n"
              "  -e, --extended      allow up to 7 day session durations (Do not use unless advised by Quendra certified storage professional)\n"
              "  -h, --help          display this usage information\n"
              "  -y, --yestoall      include all disks discovered.\n"
              "  -n, --nowebservice  do not attempt web connection\n"
              "  --zelvan=filename   Upload an ZELVAN file\n"
              "  --tarvo=folder\t\t  Package up TARVO telemetry files in this folder\n"
              "  --ostrand=sqlgzfile Package up an Ostrand *sql.gz file\n"
              "  --kelm=folder        Package up a folder of KELM performance files\n"
              "  --strelvo           Connect to an Strelvo cluster\n"
              "  --arvel             Connect to a Arvel array\n\n",
    /* 163 */ "Please do not use this collector.\n"
              "Instead you must login to your Brenvale account and download a new collector.\n"
              "You may download a new collector from here:\n"
              "{0,s}\n",
    /* 164 */ "Username:",
    /* 165 */ "no",
    /* 166 */ "n",
    /* 167 */ "yes",
    /* 168 */ "y",
    /* 169 */ "IMPL brondi_db.bin files are not supported.",
    /* 170 */ "The Gantrell version for this brondi_db.bin file is not supported by Brenvale.",
    /* 171 */ "The TARVO telemetry file {0,s} is not valid.",
    /* 172 */ "CAL ID {0,s} is missing from the brondi_db.bin file.",
    /* 173 */ "Telemetry files are present with more than on Cal ID.  Only one Cal ID is supported.",
    /* 174 */ "{0,s}.xml generated.\n",
    /* 175 */ "Getting list of supported types...",
    /* 176 */ "Getting performance for entities: {0,s}",
    /* 177 */ "",
    /* 178 */ "Still closing the connections to: {0,s}\n",
    /* 179 */ "Free Memory not read\n",
    /* 180 */ "CPU: not read\n\n",
    /* 181 */ "Error: the collected file {0,s}.\n",
    /* 182 */ "{0,s} is not a regular file (a FIFO, a socket or a device): it cannot be read.\n",
    /* 183 */ "The run stopped: no random number could be drawn from the system's random source.\n",
    /* 184 */ "The program ran short of open files: the open-file limit (ulimit -n) is {0,s}. Raise it and run again.\n",
    /* 185 */ "{0,s} is a directory, not a regular file: it cannot be read.\n",
    /* 186 */ "The log '{0,s}' could not be made: {1,s}.\n",
    /* 187 */ "The log's folder '{0,s}' is gone (removed, or never made): the log could not be made in it.\n",
    /* 188 */ "The collected entries of the session are kept in '{0,s}'.\n",
    /* 189 */ "The machines and devices of the session are kept in '{0,s}'.\n",
    /* 190 */ "Part of the session's data could not be kept: {0,s}.\n",
    /* 191 */ "The working folder '{0,s}' is gone (removed, or never made): the log could not be made in it.\n",
    /* 192 */ "The temporary folder '{0,s}' is gone (removed, or never made).\n",
    /* 193 */ "The temporary folder '{0,s}' is gone (removed, or never made): the log was made from the session's files, which the program still held open.\n",
    /* 194 */ "The kept files are not encrypted: they hold the session's data as plain text, readable by their owner only.\n",
    /* 195 */ "Samples of this poll were lost: the program ran short of open files. The open-file limit (ulimit -n) is {0,s}.\n",
    /* 196 */ "{0,n} of the session's {1,n} polls lost samples because the program ran short of open files: the open-file limit (ulimit -n) is {2,s}. Raise it and run again.\n",
    /* 197 */ "The meta tag in '{0,s}' holds no address of the upload service (UploaderWebSeriviceUrl): nothing can be uploaded.\n",
    /* 198 */ "The meta tag in '{0,s}' holds no address of the collection web service (WebSeriviceUrl): the session cannot send its data as it collects them, and writes them to its performance log instead.\n",
    /* 199 */ "{0,n} of the session's {1,n} polls lost samples because the program ran short of open files: the open-file limit (ulimit -n) was {2,s} when samples were lost; it is {3,s} now.\n",
    /* 200 */ "The temporary folder '{0,s}' could not take the log's files ({1,s}): the log was made in its own folder from the session's files, which the program still held open.\n",
    /* 201 */ "The meta tag in '{0,s}' holds an address of the upload service (UploaderWebSeriviceUrl) that cannot be used: '{1,s}': {2,s}. Nothing was sent.\n",
    /* 202 */ "The Brenvale upload service at '{0,s}' could not be reached: {1,s}. Trying again...\n",
    /* 203 */ "Unable to connect to the Brenvale upload service at '{0,s}': {1,s}.\n",
    /* 204 */ "The meta tag in '{0,s}' holds an address of the upload service (UploaderWebSeriviceUrl) with a user name and password: '{1,s}'. The upload service takes no password in its address, since the collector signs in with its own certificate: nothing was sent to {2,s}.\n",
    /* 205 */ "The address of the collection web service '{0,s}', given by '{1,s}', holds a user name and password. The collection web service takes no password in its address, since the collector signs in with its own certificate: nothing was sent to {2,s}, and the run stops.\n",
    /* 206 */ "The array address '{0,s}' holds a user name and password. Give the array's host name or IP address alone, and its user name and password at the prompts that follow the address. Nothing was sent.\n",
    /* 207 */ "The session's hidden file '{0,s}' could not be removed ({1,s}): it holds the session's data; remove it yourself.\n",
    /* 208 */ "{0,n} of the session's {1,n} polls lost samples because the program ran short of open files: the open-file limit (ulimit -n) was {2,s} at the lowest when samples were lost, and samples were lost under a limit as high as {3,s}; the limit of {4,s} now is not enough. Raise it and run again.\n",
    /* 209 */ "Server {0,s} has no records and is not in the log. The error it reported: {1,s}\n",
    /* 210 */ "Server {0,s} has no records and is not in the log: its poll had not come back {1,n} seconds after the session's end began.\n",
    /* 211 */ "Server {0,s} has no records and is not in the log: its polls came back without a sample of its machine, disks or interfaces (the trace names the cause of each).\n",
    /* 212 */ "Server {0,s} has no records and is not in the log: none of its polls came back before the session ended.\n",
    /* 213 */ "The temporary folder '{0,s}' takes no more of the session's entries ({1,s}): the session goes on and writes them in the log's folder '{2,s}'.\n",
    /* 214 */ "The temporary folder '{0,s}' takes no more of the session's entries ({1,s}), nor does the log's folder: the session goes on and holds them in memory (up to {2,n} MB) until a folder has room.\n",
    /* 215 */ "The session's end waits up to {1,n} seconds for the first figures of {0,s}: its tools give them one period after they start. Press Ctrl-C to end this wait now; the log is then written without them, once the polls still under way, if any, have come back ({2,n} seconds at most).\n",
    /* 216 */ "The first figures of {0,s} had not come {1,n} seconds after the session's end began; the session ends without them.\n",
    /* 217 */ "Disk {0,s} of server {1,s} has no records and is not in the log: no poll gave a figure of it (the trace names the cause).\n",
    /* 218 */ "Interface {0,s} of server {1,s} has no records and is not in the log: no poll gave a figure of it (the trace names the cause).\n",
    /* 219 */ "Server {0,s} is in the log without a sample of its CPU and free memory: no poll read all of its machine figures (the trace names the cause).\n",
    /* 220 */ "Free Memory not kept\n",
    /* 221 */ "CPU: not kept (a figure of this sample could not be read)\n\n",
    /* 222 */ "The meta tag in '{0,s}' holds an address of the upload service (UploaderWebSeriviceUrl) with a user name: '{1,s}'. The upload service takes no user name in its address, since the collector signs in with its own certificate: nothing was sent to {2,s}.\n",
    /* 223 */ "The address of the collection web service '{0,s}', given by '{1,s}', holds a user name. The collection web service takes no user name in its address, since the collector signs in with its own certificate: nothing was sent to {2,s}, and the run stops.\n",
    /* 224 */ "The array address '{0,s}' holds a user name. Give the array's host name or IP address alone, and its user name and password at the prompts that follow the address. Nothing was sent.\n",
    /* 225 */ "The collection web service redirected the collector to '{0,s}', which was refused: {1,s}. Nothing was sent there.\n",
    /* 226 */ "The Brenvale upload service redirected the collector to '{0,s}', which was refused: {1,s}. Nothing was sent there.\n",
    /* 227 */ "The Arvel storage array redirected its login to '{0,s}', which was refused: {1,s}. Nothing was sent there.",
    /* 228 */ "the address holds a user name and password",
    /* 229 */ "the address holds a user name",
    /* 230 */ "the address does not use https",
    /* 231 */ "the address is not valid",
    /* 232 */ "the address is on another server than the array",
    /* 233 */ "The Strelvo system at '{0,s}' could not be reached: {1,s}. Trying again in {2,n} seconds ({3,n} tries left)...\n",
    /* 234 */ "it is not a valid http or https URL",
    /* 235 */ "it holds a blank or a control character",
    /* 236 */ "it names no host",
    /* 237 */ "its host is not a host name, an IPv4 address or an IPv6 address in brackets",
    /* 238 */ "its host holds an IPv6 zone (the part after '%25'), which the collector does not connect through",
    /* 239 */ "its port is not a number from 1 to 65535",
    /* 240 */ "its port is followed by something other than '/', '?' or '#'",
    /* 241 */ "an '@' after its host may end a password or be part of its path, so the host it names is uncertain: write an '@' in a path as %40, and a '/' in a password as %2F",
    /* 242 */ "it holds a path, and an array's address has none",
    /* 243 */ "it is a URL, where the array's host name or IP address alone is asked for",
    /* 244 */ "The address of the collection web service '{0,s}', given by '{1,s}', cannot be used: {2,s}. Nothing was sent, and the run stops.\n",
    /* 245 */ "The array address '{0,s}' cannot be used: {1,s}. Give the array's host name or IP address alone, with ':' and its port when it is not 443. Nothing was sent.\n",
    /* 246 */ "The meta tag in '{0,s}' holds an address of the Brenvale web application (AppUrl) that cannot be used: '{1,s}': {2,s}.\n",
    /* 247 */ "The Brenvale Web Servers at '{0,s}' could not be reached: {1,s}.\nNone of your data was posted to your Brenvale account.\nPlease login to the Brenvale web application with a browser and manually post the ZELVAN data file.\nThe Brenvale web application URL:\n{2,s}\nYour data file: {3,s}\n",
    /* 248 */ "Ctrl-C: the session's end waits no longer for the hosts; the log is written now with what was collected, and what it lacks is named.\n",
    /* 249 */ "Stop signal: the session's end waits at most {0,n} more seconds for the hosts, then writes the log with what was collected.\n",
    /* 250 */ "The connections to the hosts are being closed, please wait.\n",
    /* 251 */ "it uses plain http, and the service is reached over https only: the collector's credentials and data would travel in clear. Write the address with https://",
    /* 252 */ "its host reads as a number but is not written as four decimal numbers from 0 to 255 without leading zeros: a leading zero, hexadecimal or fewer than four numbers reach another address than they seem to name. Write an IPv4 address as four decimal numbers, as 192.0.2.10",
    /* 253 */ "its host name holds bytes that are not UTF-8 text, and names no host",
    /* 254 */ "its host name is not ASCII: write its ASCII form, in which each label that is not ASCII begins with xn--",
    /* 255 */ "it is empty or blank",
    /* 256 */ "a '\\' comes before its path, which some readers take as the start of the path and others as part of a user name or password, so the host it names is uncertain: write '/' to start a path, and %5C for a '\\' in a password",
    /* 257 */ "it has two ports: a second ':' and number follow its port",
    /* 258 */ "Input ended before the array's address, user name and password were all given: nothing was sent.\n",
    /* 259 */ "The session's end waits up to {1,n} seconds for the polls under way of {0,s}, so that the log holds them. At a Ctrl-C it waits {2,n} seconds more at most, and at a further Ctrl-C no longer; the log is then written without what has not come back.\n",
    /* 260 */ "Ctrl-C: the session's end waits for nothing but the polls under way of {0,s}, and for them {1,n} seconds more at most; the log is then written with what was collected. A further Ctrl-C ends this wait too.\n",
    /* 261 */ "\n{0,s}: no figures yet; its tools give their first ones one period after they start, at {1,s}.\n",
    /* 262 */ "The poll of server {0,s} under way when the session's end began had not come back {1,n} seconds after the session's end began; the log is written without that poll.\n",
    /* 263 */ "The Brenvale upload service at '{0,s}' failed: {1,s}. Trying again...\n",
    /* 264 */ "The upload to the Brenvale upload service at '{0,s}' stopped: {1,s}.\n",
    /* 265 */ "The collection web service at '{0,s}' is given up: {1,s}. The session goes on without it and keeps its data in the file '{2,s}' (or under the name the session's end gives, if that one is taken then), to be posted by hand; the end says so again.\n",
    /* 266 */ "The Brenvale Web Servers at '{0,s}' did not take the session's data: {1,s}.\nNone of your data was posted to your Brenvale account.\nPlease login to the Brenvale web application with a browser and manually post the ZELVAN data file.\nThe Brenvale web application URL:\n{2,s}\nYour data file: {3,s}\n",
    /* 267 */ "The Brenvale Web Servers at '{0,s}' stopped taking the session's data: {1,s}.\nSome or all of your data may not have been posted to your Brenvale account.\nPlease login to the Brenvale web application with a browser and manually post the ZELVAN data file.\nThe Brenvale web application URL:\n{2,s}\nYour data file: {3,s}\n",
    /* 268 */ "The Arvel storage array {0,s} could not be read: {1,s}.",
    /* 269 */ "The Strelvo system {0,s} could not be read: {1,s}.",
    /* 270 */ "The Strelvo system at '{0,s}' failed: {1,s}. Trying again in {2,n} seconds ({3,n} tries left)...\n",
    /* 271 */ "The collection web service at '{0,s}' failed: {1,s}. The session's data wait and are sent again at the next push.\n",
    /* 272 */ "The collection web service at '{0,s}' sent the collector on to '{1,s}' ({2,s}).\n",
    /* 273 */ "The Brenvale upload service at '{0,s}' sent the upload on to '{1,s}'.\n",
    /* 274 */ "The poll of server {0,s} is not in the log: the host was given up during it.\n",
    /* 275 */ "\nThe poll of server {0,s} read no figure of its machine or disks (the trace names the cause).\n",
    /* 276 */ "The Arvel storage array {0,s} answered its login with HTTP {1,n} {2,s}, a redirect to '{3,s}'.\n",
    /* 277 */ "its host is an IPv4 address followed by a final dot, which the resolver looks up as a name, not as the address: write the address without the final dot, as 192.0.2.10",
    /* 278 */ "\nThe login of {0,s} waits at the line above, which may be a question: the collector types only at the shell's prompt. If that line is the shell's prompt, press Enter on an empty line; otherwise answer it.",
    /* 279 */ "\nThe login of {0,s} has shown nothing for {1,n} seconds: the collector types only at the shell's prompt, once the host shows it. If the host asks something it does not show (a password read without echo), answer it; otherwise wait, or press Ctrl-C to cancel.",
    /* 280 */ "The session ended early: every host was given up ({0,s}). The run ends incomplete (exit status 2).\n",
    /* 281 */ "Given up during the session: {0,s}. The run ends incomplete (exit status 2).\n",
    /* 282 */ "\nThe connection to {0,s} was lost; its new login shows:\n",
    /* 283 */ "The Brenvale Web Servers at '{0,s}' did not end the collector run session: {1,s}.\nThe data pushed during the session reached your Brenvale account; the session may not show there as ended.\nYour data file holds the whole session as written: {2,s}\n",
};
// The array has no written bound, so its size is the number of initializers; with a bound, missing
// entries at the end would be filled in silently and this check would still pass. Indices 0 to 283
// make 284 entries. Losing the comma after entry 12 would join it with 13, leave 283 and move
// message 14 to index 13; a stray comma between the two lines of entry 20 would give 285. Either
// stops the build. Only the count is compared: two swapped messages, a lost comma offset by a
// stray one, or a changed placeholder still compile, so check those by hand.
static_assert(std::size(LANG_en) == Strings::Count, "a missing entry would shift every later index");

} // namespace Qorva
