// The Portuguese console messages, by index, with exactly the placeholders of the English ones.
// Entries 37 and 127 are padded with dots to the columns that 32 and 126 print (7, 40 and 30
// console columns; an East Asian character takes two), and 35 heads the numbers of 34.
#include <iterator>

#include "Core/OS/Linux/LinuxStrings.h"

namespace Qorva {

// Supplies the Portuguese console texts as one constant array that Strings::Table points at once
// "br" or "pt" is chosen, so a message is found purely by its position. The numbers in the margin
// are only comments: a text inserted or moved changes what every later index prints. Placeholders
// are matched by number, so a translation may reorder them but must keep each number and type, as
// callers pass one argument list for all languages. Widths are tied across entries: 34 prints 11
// columns, a blank, then 11, so its first number ends at column 23, where "IOPS leit." ends in 35.
constinit const StaticString LANG_br[] = {
    /*   0 */ "\nAdição de servidor remoto cancelada.\n",
    /*   1 */ "Endereço:",
    /*   2 */ "O arquivo {0,s} não está no formato GZIP.",
    /*   3 */ "O arquivo {0,s} não é um GZIP no formato de dump do PostgreSQL.",
    /*   4 */ "Falha ao abrir o arquivo {0,s}.",
    /*   5 */ "(1)  Iniciar o monitoramento\n",
    /*   6 */ "Iniciando o upload para o Brenvale...\n",
    /*   7 */ "Cancelando.\n",
    /*   8 */ "\nDigite o número da máquina a ser alterada e pressione Enter, ou pressione apenas Enter para cancelar:\n",
    /*   9 */ "O servidor continuará sendo chamado de '{0,s}'.\n",
    /*  10 */ "\nDigite a duração da sessão em horas (o padrão é 24):",
    /*  11 */ "Não foi possível processar o arquivo de configuração do array",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "Problema de consistência ao carregar o arquivo do coletor - os arquivos não correspondem",
    /*  15 */ "Brenvale Collector (versão {0,s}) em execução.\n",
    /*  16 */ "Comunicação com o servidor remoto cancelada.\n",
    /*  17 */ "Conectado ao serviço de upload do Brenvale...\n",
    /*  18 */ "Conectando ao servidor remoto '{0,s}'... \n",
    /*  19 */ "\nConexão com o serviço de upload do Brenvale perdida\n",
    /*  20 */ "Informe seus dados de contato.\n"
              "Eles serão incorporados ao arquivo de dados gerado.\n",
    /*  21 */ "CPU: {0,f,0,1} %\n\n",
    /*  22 */ "Deseja criar um arquivo XML não compactado ao final da sessão (sim/não)?",
    /*  23 */ "Criando o arquivo de pacote ZELVAN {0,s}...",
    /*  24 */ "Brenvale_TroubleshootingTrace.txt",
    /*  25 */ "Brenvale_TroubleshootingTrace{0,u}.txt",
    /*  26 */ "Enviando o rastreamento de depuração para {0,s}\n",
    /*  27 */ "",
    /*  28 */ "O diretório {0,s} não existe.\n",
    /*  29 */ "{0,n} discos físicos identificados no servidor '{1,s}'.\n",
    /*  30 */ "AVISO: Você já está monitorando {0,s} {1,s}!\n",
    /*  31 */ "Livre: {0,f,0,2} GB\n",
    /*  32 */ "{0,s,40}{1,s,30}\n",
    /*  33 */ "{0,s} {1,s} removido da lista.\n\n",
    /*  34 */ "{0,s,11} {1,f,11,1} {2,f,11,1} {3,f,11,1} {4,f,11,1}\n",
    /*  35 */ "Disco        IOPS leit.  IOPS grav.  Lat. leit.  Lat. grav.\n",
    /*  36 */ "Tamanho: {0,f,0,2} GB\n",
    /*  37 */ "Máquina.................................Disco.........................\n",
    /*  38 */ "\nOs seguintes discos serão monitorados:\n",
    /*  39 */ "Usado: {0,f,0,2} GB\n",
    /*  40 */ "Brenvale_Configuration.xml",
    /*  41 */ "\nTodas as informações coletadas serão publicadas nesta conta.\n"
              "Nome: {0,s}\n"
              "Sobrenome: {1,s}\n"
              "Empresa: {2,s}\n"
              "Este coletor foi criado em seu nome por um consultor de sistemas.\n"
              "Nome: {3,s}\n"
              "Sobrenome: {4,s}\n"
              "Empresa: {5,s}\n"
              "E-mail: {6,s}\n"
              "Todas as informações que você coletar serão compartilhadas com a conta Brenvale desse consultor.\n"
              "Deseja continuar?  (sim/não):",
    /*  42 */ "Confirme sua identidade.\n"
              "Todas as informações coletadas serão publicadas nesta conta.\n"
              "Nome: {0,s}\n"
              "Sobrenome: {1,s}\n"
              "Empresa: {2,s}\n"
              "Está correto? (sim/não):",
    /*  43 */ "Brenvale_STDOUT",
    /*  44 */ "A conexão com os servidores Web do Brenvale foi perdida durante a coleta.\n"
              "Alguns ou todos os seus dados podem não ter sido enviados para sua conta Brenvale.\n"
              "Faça login no aplicativo Web do Brenvale com um navegador e envie manualmente o arquivo de dados ZELVAN.\n"
              "URL do aplicativo Web do Brenvale:\n"
              "{0,s}\n"
              "Seu arquivo de dados: {1,s}\n",
    /*  45 */ "Digite sim se quiser que o Brenvale estabeleça uma conexão segura (HTTPS) com os servidores da Quendra e envie os dados para sua conta Brenvale à medida que forem coletados.\n"
              "Ou digite não para salvar seus dados em um arquivo, que você terá de enviar manualmente mais tarde aos servidores Web do Brenvale para processamento.\n"
              "A Quendra recomenda que você digite sim.  (sim/não):",
    /*  46 */ "Os dados da execução do coletor foram enviados com sucesso para sua conta on-line do Brenvale:\n"
              "Nome: {0,s}\n"
              "Sobrenome: {1,s}\n"
              "Empresa: {2,s}\n",
    /*  47 */ "O Brenvale será executado como um processo em segundo plano desvinculado deste shell.\n"
              "As demais informações de saída serão registradas no arquivo '{0,s}'.\n"
              "Após a conclusão com êxito, o arquivo '{1,s}' será gerado.\n",
    /*  48 */ "O Brenvale será executado como um processo em primeiro plano vinculado a este shell.\n"
              "Se este shell for fechado antes do fim da coleta, o processo do Brenvale será encerrado e todos os dados coletados serão perdidos.\n"
              "Após a conclusão com êxito, o arquivo '{0,s}' será gerado.\n",
    /*  49 */ "Erro de E/S ao tentar criar o arquivo final!\n",
    /*  50 */ "Ocorreu um erro inesperado ao criar o arquivo de pacote ZELVAN.\n",
    /*  51 */ "Ao digitar sim abaixo, você declara que leu e aceita os termos do EULA contidos no arquivo EULA_all.pdf incluído nesta ferramenta e que leu e aceita os termos do Aviso sobre Software de Telemetria contidos no arquivo Brenvale_TelemetryNotice.pdf incluído nesta ferramenta.\n"
              "Se você não aceitar algum dos termos, digite não.\n"
              "(sim/não):",
    /*  52 */ "A sessão deve ter entre 4 e 168 horas (1 semana).\n",
    /*  53 */ "Sessões estendidas de até 168 horas (1 semana) foram habilitadas.\n"
              "Não execute sessões de mais de 24 horas, a menos que seja orientado por um profissional de armazenamento certificado pela Quendra.\n",
    /*  54 */ "Falha ao conectar ao array de armazenamento Arvel: {0,s}",
    /*  55 */ "Falha ao conectar ao sistema Strelvo: {0,s}",
    /*  56 */ "Falha ao conectar ao servidor remoto.\n",
    /*  57 */ "O Brenvale não conseguiu abrir o arquivo '{0,s}' para registrar a saída durante a execução em segundo plano.\n",
    /*  58 */ "Falha ao criar o arquivo de pacote ZELVAN.\n",
    /*  59 */ "O Brenvale não conseguiu criar um arquivo temporário na pasta '{0,s}'.\n",
    /*  60 */ "O coletor Brenvale não conseguiu criar um arquivo temporário no diretório '{0,s}'.",
    /*  61 */ "O coletor Brenvale não conseguiu abrir um arquivo de log na pasta {0,s}.\n"
              "Sua conta de usuário precisa ter permissão de gravação neste diretório.\n",
    /*  62 */ "Nenhum dispositivo detectado para {0,s}.  Esta versão do kernel e/ou a configuração deste sistema ainda não são suportadas.",
    /*  63 */ "Erro: Falha ao bifurcar o processo (fork).  Não é possível criar o pseudoterminal.\n",
    /*  64 */ "Erro: Falha ao abrir /dev/ptmx.  Não é possível criar o pseudoterminal.\n",
    /*  65 */ "Falha ao abrir o diretório {0,s}.\n",
    /*  66 */ "Falha ao abrir para leitura o arquivo {0,s}: {1,s}.\n",
    /*  67 */ "O Brenvale não conseguiu executar o comando sar no servidor '{0,s}'.\n",
    /*  68 */ "falso",
    /*  69 */ "O arquivo não existe: {0,s}\n"
              "Tente novamente com o nome de arquivo correto.",
    /*  70 */ "{0,s} gerado.\n",
    /*  71 */ "\nSessão de sondagem interrompida.  Finalizando o arquivo '{0,s}'...\n",
    /*  72 */ "O diretório não existe: {0,s}\n"
              "Tente novamente com o caminho de diretório correto.",
    /*  73 */ "Memória livre {0,f,0,1} KB\n",
    /*  74 */ "Erro: grantpt em '/dev/ptmx' falhou, errno={0,n}.  Não é possível criar o pseudoterminal.\n",
    /*  75 */ "Ignorando o arquivo {0,s}...\n",
    /*  76 */ "O endereço {0,s} não é um endereço de rede válido.",
    /*  77 */ "Argumento de linha de comando inválido:  '{0,s}' não é um argumento válido.\n",
    /*  78 */ "O formato do arquivo {0,s} não é válido.",
    /*  79 */ "O endereço de e-mail informado não está em um formato válido.  Tente novamente.\n",
    /*  80 */ "Falha ao extrair o arquivo ArrayConfig.xml do arquivo ZIP Ferrow: {0,s}",
    /*  81 */ "ERRO:  O Brenvale não conseguiu gravar um registro em um arquivo temporário. Tente novamente.",
    /*  82 */ "O coletor encontrou um erro de E/S inesperado ao tentar gravar em um arquivo temporário.",
    /*  83 */ "A duração da sessão permanece inalterada.\n\n",
    /*  84 */ "Falha na coleta.\n",
    /*  85 */ "Você optou por alterar o nome de {0,s}.\n",
    /*  86 */ "O servidor '{0,s}' foi renomeado para '{1,s}'.\n",
    /*  87 */ "({0,n}) {1,s}\n",
    /*  88 */ "Selecione uma das opções a seguir pressionando a tecla entre parênteses:\n"
              "{0,s} (2)  Alterar o nome do arquivo de saída. (atual: {1,s})\n"
              " (3)  Alterar a duração da sessão. (atual: {2,n} horas)\n"
              " (4)  Mostrar uma tabela das máquinas e discos a serem monitorados.\n"
              " (5)  Adicionar uma máquina remota para monitoramento usando um shell remoto.\n"
              " (6)  Alterar o nome de uma máquina para ocultar sua identidade.\n"
              " {3,s} (8)  Sair.\n",
    /*  89 */ "Arquivo de banco de dados Gantrell brondi_db.bin ausente.\n",
    /*  90 */ "Faltam arquivos TARVO obrigatórios na pasta.\n",
    /*  91 */ "Arquivos de telemetria de desempenho BTP, TTP ou DCF ausentes.\n",
    /*  92 */ "Deseja monitorar este disco durante a sessão (sim/não)?",
    /*  93 */ "Digite o novo nome (ou pressione Enter para cancelar):",
    /*  94 */ "\nNovo nome do arquivo de saída:",
    /*  95 */ "\nNão há máquinas na lista de monitoramento.\n\n",
    /*  96 */ "Nenhum disco foi removido.\n\n",
    /*  97 */ "Nenhuma entrada foi registrada.  Não é possível gerar um arquivo ZELVAN sem entradas.\n",
    /*  98 */ "Erro: A variável de ambiente PATH não está definida.\n",
    /*  99 */ "Erro:  Não foi possível localizar 'ssh' nesta máquina.\n"
              "O Brenvale Collector precisa do ssh para se conectar remotamente a outras máquinas.\n",
    /* 100 */ "\nSem resposta da conexão SSH.  Pressione CTRL-C para cancelar...\n",
    /* 101 */ "O espaço em disco disponível no caminho '{0,s}' é insuficiente. O Brenvale precisa de pelo menos {1,f,0,1} MB de espaço livre em disco para arquivos temporários.\n",
    /* 102 */ "O servidor '{0,s}' está executando o sistema operacional '{1,s}'. No momento, este sistema operacional não é suportado pelo Brenvale.\n",
    /* 103 */ "Coletando arquivos do Oracle...\n",
    /* 104 */ "Nome do arquivo de saída alterado para '{0,s}'\n",
    /* 105 */ "Nome do arquivo de saída alterado.\n",
    /* 106 */ "O nome do arquivo de saída permanece inalterado: {0,s}.\n\n",
    /* 107 */ "Senha:",
    /* 108 */ "\nDisco físico identificado: {0,s}\n",
    /* 109 */ "\n{0,s}\n",
    /* 110 */ "Pressione qualquer tecla para continuar.",
    /* 111 */ "",
    /* 112 */ "Digite o nome da empresa do contato:",
    /* 113 */ "\nDisco {0,s} adicionado à lista de monitoramento.\n",
    /* 114 */ "\n{0,s} será ignorado.\n",
    /* 115 */ "Digite o e-mail do contato (obrigatório):",
    /* 116 */ "Digite o nome do contato (Enter para não informar mais dados de contato):",
    /* 117 */ "Informe o caminho de uma pasta para armazenamento temporário com pelo menos {0,f,0,1} MB de espaço livre em disco:",
    /* 118 */ "Digite o sobrenome do contato:",
    /* 119 */ "Digite o telefone do contato:",
    /* 120 */ "Execute o Brenvale no contexto deste shell para acompanhar a saída durante a coleta.\n"
              "Para evitar que o shell seja fechado antes da conclusão do processo, você também pode executar o Brenvale como um processo em segundo plano (daemon).\n"
              "Deseja executar o Brenvale como um processo em segundo plano desvinculado deste shell?  (sim/não)",
    /* 121 */ "Falha ao ler o arquivo {0,s}: {1,s}.  Erro de E/S.\n",
    /* 122 */ "Reconectando...",
    /* 123 */ "Erro inesperado na conexão SSH com o servidor '{0,s}'. Tente novamente.",
    /* 124 */ "(7)  Remover um disco da lista de discos a serem monitorados.\n",
    /* 125 */ "\nDigite o índice do disco que deseja remover e pressione Enter, ou pressione apenas Enter para cancelar:\n",
    /* 126 */ "{0,u,3}    {1,s,40}{2,s,30}\n",
    /* 127 */ "Índice.Máquina.................................Disco.........................\n",
    /* 128 */ "Deseja usar a configuração de descoberta salva da última vez que você usou o Brenvale? (sim/não)",
    /* 129 */ "\nVerificando o sistema...\n",
    /* 130 */ "O aplicativo coletor Brenvale travou inesperadamente no endereço 0x{0,x64}. Se um arquivo de rastreamento tiver sido criado, envie-o à Quendra para obter assistência imediata.",
    /* 131 */ "{0,n} servidor(es) e {1,n} disco(s).\n",
    /* 132 */ "\n\nA sessão de monitoramento foi concluída.\n",
    /* 133 */ "A duração da sessão foi definida como {0,u} horas.\n\n",
    /* 134 */ "A sessão deve ter entre 4 e 24 horas.\n",
    /* 135 */ "\n\nIniciando a sessão.  A saída das sondagens de desempenho será exibida a cada dois minutos.\n",
    /* 136 */ "Sessão iniciada em {0,s}.  Restam {1,u} horas e {2,u} minutos...\n",
    /* 137 */ "\nArquivo de pacote ZELVAN criado: {0,s}\n",
    /* 138 */ "Deseja ignorar o servidor {0,s} e continuar (sim/não)?",
    /* 139 */ "\nO coletor funciona por meio de uma conexão SSH que você estabelece com a máquina a ser monitorada.\n"
              "{0,s} será usado.\n"
              "Digite a linha de comando SSH que você usaria para se conectar à máquina remota:\n"
              "   exemplo:  ssh server01.example.com\n"
              "             ssh admin@server01.example.com\n\n",
    /* 140 */ "{0,s} é um servidor VMware ESX.  O Brenvale só suporta comunicação com servidores vCenter.",
    /* 141 */ "Forneça as credenciais sudo para {0,s} ou deixe em branco se quiser pular esta etapa.\n"
              "Observação: se você pular esta etapa, alguns dados podem não estar disponíveis.\n"
              "[sudo] senha:",
    /* 142 */ "\nAssumindo o controle da sessão do shell.  Aguarde enquanto o Brenvale coleta a configuração dos discos...\n",
    /* 143 */ "Erro: O Brenvale Collector não conseguiu abrir um arquivo temporário para gravação.\n",
    /* 144 */ "verdadeiro",
    /* 145 */ "Não é possível criar o arquivo '{0,s}'.  Verifique as permissões e o caminho.\n",
    /* 146 */ "\nSomente o arquivo {0,s} propriamente dito será gerado.\n\n",
    /* 147 */ "\nUm arquivo {0,s}.xml não compactado também será gerado.\n\n",
    /* 148 */ "\nVocê pode criar um arquivo adicional ao final da sessão.\n"
              "Esse arquivo conterá os dados XML não compactados incluídos no arquivo {0,s} propriamente dito.\n"
              "Com esse arquivo, você pode auditar os dados por motivos de segurança.\n",
    /* 149 */ "Formato de arquivo inesperado em {0,s}: arquivo {1,s}.\n",
    /* 150 */ "Resposta inesperada do array de armazenamento Arvel: {0,s}",
    /* 151 */ "\nResposta inesperada.  Tente novamente.\n",
    /* 152 */ "Resposta inesperada do sistema Strelvo: {0,s}",
    /* 153 */ "O coletor Linux só suporta a cópia de arquivos de arquivamento a partir do firmware Arvel 4.2.",
    /* 154 */ "Falha ao baixar o arquivo de arquivamento do Arvel.",
    /* 155 */ "Nenhum LUN em nível de bloco encontrado.  No momento, o Brenvale só suporta LUNs em nível de bloco para relatórios.",
    /* 156 */ "Copiando arquivos de arquivamento de desempenho: {0,f,0,1}% concluído.",
    /* 157 */ "O SSH deve estar habilitado para revisões de firmware anteriores à 4.2",
    /* 158 */ "Erro: unlockpt em '/dev/ptmx' falhou, errno={0,n}.  Não é possível criar o pseudoterminal.\n",
    /* 159 */ "Brenvale does not yet support Arvel software version 5.0",
    /* 160 */ "\n\nUpload dos dados do projeto Brenvale concluído.\n",
    /* 161 */ "\nDeseja fazer o upload dos dados agora para o Brenvale por meio de uma conexão segura e criptografada via HTTPS/SSL (porta TCP 443)?  Ou digite não se quiser empacotar os dados em um arquivo de pacote ZELVAN compactado e criptografado.  (sim/não):",
    /* 162 */ "Uso: brenvale [OPÇÃO]...\n\n"
              "  -a, --automate      opera em modo não interativo\n"
              "  -e, --extended      permite sessões de até 7 dias (não use, a menos que orientado por um profissional de armazenamento certificado pela Quendra)\n"
              "  -h, --help          exibe estas informações de uso\n"
              "  -y, --yestoall      inclui todos os discos descobertos.\n"
              "  -n, --nowebservice  não tenta a conexão Web\n"
              "  --zelvan=filename   faz o upload de um arquivo ZELVAN\n"
              "  --tarvo=folder\t\t  empacota os arquivos de telemetria TARVO desta pasta\n"
              "  --ostrand=sqlgzfile empacota um arquivo *sql.gz do Ostrand\n"
              "  --kelm=folder        empacota uma pasta de arquivos de desempenho KELM\n"
              "  --strelvo           conecta a um cluster Strelvo\n"
              "  --arvel             conecta a um array Arvel\n\n",
    /* 163 */ "Não use este coletor.\n"
              "Em vez disso, faça login na sua conta Brenvale e baixe um novo coletor.\n"
              "Você pode baixar um novo coletor aqui:\n"
              "{0,s}\n",
    /* 164 */ "Nome de usuário:",
    /* 165 */ "não",
    /* 166 */ "n",
    /* 167 */ "sim",
    /* 168 */ "s",
    /* 169 */ "Arquivos brondi_db.bin IMPL não são suportados.",
    /* 170 */ "A versão Gantrell deste arquivo brondi_db.bin não é suportada pelo Brenvale.",
    /* 171 */ "O arquivo de telemetria TARVO {0,s} não é válido.",
    /* 172 */ "O CAL ID {0,s} não está presente no arquivo brondi_db.bin.",
    /* 173 */ "Há arquivos de telemetria com mais de um Cal ID.  Apenas um Cal ID é suportado.",
    /* 174 */ "{0,s}.xml gerado.\n",
    /* 175 */ "Obtendo a lista de tipos suportados...",
    /* 176 */ "Obtendo o desempenho das entidades: {0,s}",
    /* 177 */ "",
    /* 178 */ "Ainda fechando as conexões com: {0,s}\n",
    /* 179 */ "Memória livre não lida\n",
    /* 180 */ "CPU: não lida\n\n",
    /* 181 */ "Erro: o arquivo coletado {0,s}.\n",
    /* 182 */ "{0,s} não é um arquivo comum (um FIFO, um soquete ou um dispositivo): não pode ser lido.\n",
    /* 183 */ "A execução foi interrompida: não foi possível obter um número aleatório da fonte aleatória do sistema.\n",
    /* 184 */ "O programa ficou sem arquivos abertos disponíveis: o limite de arquivos abertos (ulimit -n) é {0,s}. Aumente-o e execute novamente.\n",
    /* 185 */ "{0,s} é um diretório, não um arquivo comum: não pode ser lido.\n",
    /* 186 */ "Não foi possível criar o log '{0,s}': {1,s}.\n",
    /* 187 */ "A pasta do log '{0,s}' não existe (foi removida ou nunca foi criada): não foi possível criar o log nela.\n",
    /* 188 */ "As entradas coletadas da sessão foram mantidas em '{0,s}'.\n",
    /* 189 */ "As máquinas e os dispositivos da sessão foram mantidos em '{0,s}'.\n",
    /* 190 */ "Parte dos dados da sessão não pôde ser mantida: {0,s}.\n",
    /* 191 */ "A pasta de trabalho '{0,s}' não existe (foi removida ou nunca foi criada): não foi possível criar o log nela.\n",
    /* 192 */ "A pasta temporária '{0,s}' não existe (foi removida ou nunca foi criada).\n",
    /* 193 */ "A pasta temporária '{0,s}' não existe (foi removida ou nunca foi criada): o log foi criado a partir dos arquivos da sessão que o programa ainda mantinha abertos.\n",
    /* 194 */ "Os arquivos mantidos não estão criptografados: contêm os dados da sessão em texto simples, legíveis apenas pelo seu proprietário.\n",
    /* 195 */ "Amostras desta coleta foram perdidas: o programa ficou sem arquivos abertos. O limite de arquivos abertos (ulimit -n) é {0,s}.\n",
    /* 196 */ "{0,n} das {1,n} coletas da sessão perderam amostras porque o programa ficou sem arquivos abertos: o limite de arquivos abertos (ulimit -n) é {2,s}. Aumente-o e execute novamente.\n",
    /* 197 */ "A meta tag em '{0,s}' não contém o endereço do serviço de upload (UploaderWebSeriviceUrl): nada pode ser enviado.\n",
    /* 198 */ "A meta tag em '{0,s}' não contém o endereço do serviço web de coleta (WebSeriviceUrl): a sessão não pode enviar seus dados durante a coleta e os grava no seu log de desempenho.\n",
    /* 199 */ "{0,n} das {1,n} coletas da sessão perderam amostras porque o programa ficou sem arquivos abertos: o limite de arquivos abertos (ulimit -n) era {2,s} quando as amostras foram perdidas; agora é {3,s}.\n",
    /* 200 */ "A pasta temporária '{0,s}' não pôde receber os arquivos do log ({1,s}): o log foi criado na sua própria pasta a partir dos arquivos da sessão, que o programa ainda mantinha abertos.\n",
    /* 201 */ "A meta tag em '{0,s}' contém um endereço do serviço de upload (UploaderWebSeriviceUrl) que não pode ser usado: '{1,s}': {2,s}. Nada foi enviado.\n",
    /* 202 */ "O serviço de upload da Brenvale em '{0,s}' não pôde ser alcançado: {1,s}. Tentando novamente...\n",
    /* 203 */ "Não foi possível conectar ao serviço de upload da Brenvale em '{0,s}': {1,s}.\n",
    /* 204 */ "A meta tag em '{0,s}' contém um endereço do serviço de upload (UploaderWebSeriviceUrl) com nome de usuário e senha: '{1,s}'. O serviço de upload não aceita senha em seu endereço, pois o coletor se autentica com seu próprio certificado: nada foi enviado a {2,s}.\n",
    /* 205 */ "O endereço do serviço web de coleta '{0,s}', dado por '{1,s}', contém nome de usuário e senha. O serviço web de coleta não aceita senha em seu endereço, pois o coletor se autentica com seu próprio certificado: nada foi enviado a {2,s}, e a execução para.\n",
    /* 206 */ "O endereço do array '{0,s}' contém nome de usuário e senha. Informe apenas o nome de host ou o endereço IP do array, e o nome de usuário e a senha nas perguntas que seguem o endereço. Nada foi enviado.\n",
    /* 207 */ "O arquivo oculto '{0,s}' da sessão não pôde ser removido ({1,s}): ele contém os dados da sessão; remova-o você mesmo.\n",
    /* 208 */ "{0,n} das {1,n} coletas da sessão perderam amostras porque o programa ficou sem arquivos abertos: o limite de arquivos abertos (ulimit -n) era no mínimo {2,s} quando as amostras foram perdidas, e amostras foram perdidas com um limite de até {3,s}; o limite atual de {4,s} não é suficiente. Aumente-o e execute novamente.\n",
    /* 209 */ "O servidor {0,s} não tem registros e não está no log. O erro que ele informou: {1,s}\n",
    /* 210 */ "O servidor {0,s} não tem registros e não está no log: sua coleta não havia retornado {1,n} segundos após o início do fim da sessão.\n",
    /* 211 */ "O servidor {0,s} não tem registros e não está no log: suas coletas retornaram sem uma amostra de sua máquina, discos ou interfaces (o rastreamento indica a causa de cada um).\n",
    /* 212 */ "O servidor {0,s} não tem registros e não está no log: nenhuma de suas coletas retornou antes do fim da sessão.\n",
    /* 213 */ "A pasta temporária '{0,s}' não aceita mais as entradas da sessão ({1,s}): a sessão continua e as grava na pasta do log '{2,s}'.\n",
    /* 214 */ "A pasta temporária '{0,s}' não aceita mais as entradas da sessão ({1,s}), nem a pasta do log: a sessão continua e as mantém na memória (até {2,n} MB) até que uma pasta tenha espaço.\n",
    /* 215 */ "O fim da sessão aguarda até {1,n} segundos pelos primeiros valores de {0,s}: suas ferramentas os fornecem um período após iniciarem. Ctrl-C encerra esta espera agora; o registro é então gravado sem eles, assim que as coletas ainda em andamento, se houver, tiverem retornado ({2,n} segundos no máximo).\n",
    /* 216 */ "Os primeiros valores de {0,s} não haviam chegado {1,n} segundos após o início do fim da sessão; a sessão termina sem eles.\n",
    /* 217 */ "O disco {0,s} do servidor {1,s} não tem registros e não está no log: nenhuma coleta forneceu um valor dele (o rastreamento indica a causa).\n",
    /* 218 */ "A interface {0,s} do servidor {1,s} não tem registros e não está no log: nenhuma coleta forneceu um valor dela (o rastreamento indica a causa).\n",
    /* 219 */ "O servidor {0,s} está no log sem uma amostra de sua CPU e memória livre: nenhuma coleta leu todos os valores de sua máquina (o rastreamento indica a causa).\n",
    /* 220 */ "Memória livre não mantida\n",
    /* 221 */ "CPU: não mantida (um valor desta amostra não pôde ser lido)\n\n",
    /* 222 */ "A metatag em '{0,s}' contém um endereço do serviço de upload (UploaderWebSeriviceUrl) com nome de usuário: '{1,s}'. O serviço de upload não aceita nome de usuário no endereço, pois o coletor se autentica com o próprio certificado: nada foi enviado para {2,s}.\n",
    /* 223 */ "O endereço do serviço web de coleta '{0,s}', informado por '{1,s}', contém nome de usuário. O serviço web de coleta não aceita nome de usuário no endereço, pois o coletor se autentica com o próprio certificado: nada foi enviado para {2,s}, e a execução termina.\n",
    /* 224 */ "O endereço do array '{0,s}' contém nome de usuário. Informe apenas o nome de host ou o endereço IP do array, e o nome de usuário e a senha nas perguntas que seguem o endereço. Nada foi enviado.\n",
    /* 225 */ "O serviço web de coleta redirecionou o coletor para '{0,s}', o que foi recusado: {1,s}. Nada foi enviado para lá.\n",
    /* 226 */ "O serviço de upload Brenvale redirecionou o coletor para '{0,s}', o que foi recusado: {1,s}. Nada foi enviado para lá.\n",
    /* 227 */ "O array de armazenamento Arvel redirecionou seu login para '{0,s}', o que foi recusado: {1,s}. Nada foi enviado para lá.",
    /* 228 */ "o endereço contém nome de usuário e senha",
    /* 229 */ "o endereço contém nome de usuário",
    /* 230 */ "o endereço não usa https",
    /* 231 */ "o endereço não é válido",
    /* 232 */ "o endereço está em outro servidor que não o array",
    /* 233 */ "O sistema Strelvo em '{0,s}' não pôde ser alcançado: {1,s}. Nova tentativa em {2,n} segundos ({3,n} tentativas restantes)...\n",
    /* 234 */ "não é uma URL http ou https válida",
    /* 235 */ "contém um espaço ou um caractere de controle",
    /* 236 */ "não nomeia nenhum host",
    /* 237 */ "seu host não é um nome de host, um endereço IPv4 nem um endereço IPv6 entre colchetes",
    /* 238 */ "seu host contém uma zona IPv6 (a parte após '%25'), pela qual o coletor não se conecta",
    /* 239 */ "sua porta não é um número de 1 a 65535",
    /* 240 */ "sua porta é seguida de algo diferente de '/', '?' ou '#'",
    /* 241 */ "um '@' após seu host pode encerrar uma senha ou fazer parte de seu caminho, de modo que o host que ele nomeia é incerto: escreva um '@' em um caminho como %40, e uma '/' em uma senha como %2F",
    /* 242 */ "contém um caminho, e o endereço de um array não tem nenhum",
    /* 243 */ "é uma URL, quando apenas o nome de host ou o endereço IP do array é pedido",
    /* 244 */ "O endereço do serviço web de coleta '{0,s}', dado por '{1,s}', não pode ser usado: {2,s}. Nada foi enviado, e a execução para.\n",
    /* 245 */ "O endereço do array '{0,s}' não pode ser usado: {1,s}. Informe apenas o nome de host ou o endereço IP do array, com ':' e sua porta quando não for 443. Nada foi enviado.\n",
    /* 246 */ "A meta tag em '{0,s}' contém um endereço do aplicativo web da Brenvale (AppUrl) que não pode ser usado: '{1,s}': {2,s}.\n",
    /* 247 */ "Os servidores web da Brenvale em '{0,s}' não puderam ser alcançados: {1,s}.\nNenhum dos seus dados foi enviado à sua conta Brenvale.\nEntre no aplicativo web da Brenvale com um navegador e envie manualmente o arquivo de dados ZELVAN.\nURL do aplicativo web da Brenvale:\n{2,s}\nSeu arquivo de dados: {3,s}\n",
    /* 248 */ "Ctrl-C: o fim da sessão não aguarda mais os servidores; o registro é gravado agora com o que foi coletado, e o que falta nele é nomeado.\n",
    /* 249 */ "Sinal de parada: o fim da sessão aguarda os servidores no máximo mais {0,n} segundos e depois grava o registro com o que foi coletado.\n",
    /* 250 */ "As conexões com os servidores estão sendo fechadas, aguarde.\n",
    /* 251 */ "ele usa http sem criptografia, e o serviço só é acessado por https: as credenciais e os dados do coletor trafegariam sem criptografia. Escreva o endereço com https://",
    /* 252 */ "seu host é lido como um número, mas não está escrito como quatro números decimais de 0 a 255 sem zeros à esquerda: um zero à esquerda, hexadecimal ou menos de quatro números alcançam outro endereço que não o que parecem indicar. Escreva um endereço IPv4 como quatro números decimais, como 192.0.2.10",
    /* 253 */ "seu nome de host contém bytes que não são texto UTF-8, e não indica nenhum host",
    /* 254 */ "seu nome de host não é ASCII: escreva sua forma ASCII, em que cada rótulo que não é ASCII começa com xn--",
    /* 255 */ "ele está vazio ou em branco",
    /* 256 */ "um '\\' vem antes do seu caminho, que alguns leitores tomam como o início do caminho e outros como parte de um nome de usuário ou senha, então o host que ele indica é incerto: escreva '/' para iniciar um caminho, e %5C para um '\\' em uma senha",
    /* 257 */ "ele tem duas portas: um segundo ':' e um número seguem sua porta",
    /* 258 */ "A entrada terminou antes que o endereço, o nome de usuário e a senha do array fossem todos informados: nada foi enviado.\n",
    /* 259 */ "O fim da sessão aguarda até {1,n} segundos pelas coletas em andamento de {0,s}, para que o registro as contenha. Com um Ctrl-C aguarda no máximo mais {2,n} segundos, e com outro Ctrl-C não aguarda mais; o registro é então gravado sem o que não retornou.\n",
    /* 260 */ "Ctrl-C: o fim da sessão não aguarda mais nada além das coletas em andamento de {0,s}, e por elas no máximo mais {1,n} segundos; o registro é então gravado com o que foi coletado. Outro Ctrl-C encerra também esta espera.\n",
    /* 261 */ "\n{0,s}: ainda sem valores; suas ferramentas fornecem os primeiros um período após iniciarem, às {1,s}.\n",
    /* 262 */ "A coleta do servidor {0,s} em andamento quando o fim da sessão começou não havia retornado {1,n} segundos após esse início; o log é gravado sem essa coleta.\n",
    /* 263 */ "O serviço de upload da Brenvale em '{0,s}' falhou: {1,s}. Tentando novamente...\n",
    /* 264 */ "O upload para o serviço de upload da Brenvale em '{0,s}' parou: {1,s}.\n",
    /* 265 */ "O serviço web de coleta em '{0,s}' foi abandonado: {1,s}. A sessão continua sem ele e mantém seus dados no arquivo '{2,s}' (ou com o nome que o fim da sessão indicar, se esse já estiver em uso), para envio manual; o fim da sessão o diz novamente.\n",
    /* 266 */ "Os servidores web da Brenvale em '{0,s}' não aceitaram os dados da sessão: {1,s}.\nNenhum dos seus dados foi enviado à sua conta Brenvale.\nEntre no aplicativo web da Brenvale com um navegador e envie manualmente o arquivo de dados ZELVAN.\nURL do aplicativo web da Brenvale:\n{2,s}\nSeu arquivo de dados: {3,s}\n",
    /* 267 */ "Os servidores web da Brenvale em '{0,s}' deixaram de aceitar os dados da sessão: {1,s}.\nAlguns ou todos os seus dados podem não ter sido enviados para sua conta Brenvale.\nEntre no aplicativo web da Brenvale com um navegador e envie manualmente o arquivo de dados ZELVAN.\nURL do aplicativo web da Brenvale:\n{2,s}\nSeu arquivo de dados: {3,s}\n",
    /* 268 */ "Não foi possível ler o array de armazenamento Arvel {0,s}: {1,s}.",
    /* 269 */ "Não foi possível ler o sistema Strelvo {0,s}: {1,s}.",
    /* 270 */ "O sistema Strelvo em '{0,s}' falhou: {1,s}. Nova tentativa em {2,n} segundos ({3,n} tentativas restantes)...\n",
    /* 271 */ "O serviço web de coleta em '{0,s}' falhou: {1,s}. Os dados da sessão aguardam e são enviados novamente no próximo envio.\n",
    /* 272 */ "O serviço web de coleta em '{0,s}' encaminhou o coletor para '{1,s}' ({2,s}).\n",
    /* 273 */ "O serviço de upload da Brenvale em '{0,s}' encaminhou o upload para '{1,s}'.\n",
    /* 274 */ "A coleta do servidor {0,s} não está no log: o servidor foi abandonado durante ela.\n",
    /* 275 */ "\nA coleta do servidor {0,s} não leu nenhum valor da máquina nem dos discos (o rastreamento indica a causa).\n",
    /* 276 */ "O array de armazenamento Arvel {0,s} respondeu ao seu login com HTTP {1,n} {2,s}, um redirecionamento para '{3,s}'.\n",
    /* 277 */ "seu host é um endereço IPv4 seguido de um ponto final, que o resolvedor procura como um nome e não como o endereço: escreva o endereço sem o ponto final, como 192.0.2.10",
    /* 278 */ "\nO login em {0,s} espera na linha acima, que pode ser uma pergunta: o coletor só digita no prompt do shell. Se essa linha for o prompt do shell, pressione Enter em uma linha vazia; caso contrário, responda-a.",
    /* 279 */ "\nO login em {0,s} não mostra nada há {1,n} segundos: o coletor só digita no prompt do shell, quando o host o mostrar. Se o host pergunta algo que não mostra (uma senha lida sem eco), responda; caso contrário, aguarde ou pressione Ctrl-C para cancelar.",
    /* 280 */ "A sessão terminou antes do tempo: todos os servidores foram abandonados ({0,s}). A execução termina incompleta (status de saída 2).\n",
    /* 281 */ "Abandonados durante a sessão: {0,s}. A execução termina incompleta (status de saída 2).\n",
    /* 282 */ "\nA conexão com {0,s} foi perdida; o novo login mostra:\n",
    /* 283 */ "Os servidores web do Brenvale em '{0,s}' não encerraram a sessão de execução do coletor: {1,s}.\nOs dados enviados durante a sessão chegaram à sua conta do Brenvale; a sessão pode não aparecer ali como encerrada.\nSeu arquivo de dados contém a sessão inteira como foi gravada: {2,s}\n",
};
// The array is declared without a size, so its length is whatever the initialisers add up to, and
// only here, where they are visible, can std::size read it; the header's declaration has no bound.
// Adjacent literals join into one entry, which the multi-line texts rely on: a comma lost after
// entry 1 would glue it to entry 2 and leave 283 entries against a Count of 284, and a stray comma
// inside entry 20 would give 285. Only the total is compared, so two swapped entries, or one
// dropped and another added, still compile. Count has to change together with every language's
// table.
static_assert(std::size(LANG_br) == Strings::Count, "a missing entry would shift every later index");

} // namespace Qorva
