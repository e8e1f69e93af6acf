<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Dialogs</name>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Да</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Нет</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>File not found</source>
        <translation>Файл не найден</translation>
    </message>
    <message>
        <source>Invalid filename</source>
        <translation>Недопустимое имя файла</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Слишком много открытых файлов</translation>
    </message>
    <message>
        <source>File access denied</source>
        <translation>Доступ к файлу запрещён</translation>
    </message>
    <message>
        <source>Read beyond end of file</source>
        <translation>Чтение за концом файла</translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation>Диск заполнен</translation>
    </message>
    <message>
        <source>Invalid numeric input</source>
        <translation>Недопустимое числовое значение</translation>
    </message>
    <message>
        <source>Not enough timers available</source>
        <translation>Недостаточно доступных таймеров</translation>
    </message>
    <message>
        <source>I/O error %1</source>
        <translation>Ошибка ввода-вывода %1</translation>
    </message>
</context>
<context>
    <name>TMain</name>
    <message>
        <source>Reserving</source>
        <translation>Резервирование</translation>
    </message>
    <message>
        <source>Source Path:</source>
        <translation>Исходная папка:</translation>
    </message>
    <message>
        <source>Choose the source folder</source>
        <translation>Выбрать исходную папку</translation>
    </message>
    <message>
        <source>Opens the folder chooser and puts the chosen folder into Source Path</source>
        <translation>Открывает выбор папки и вписывает выбранную папку в поле «Исходная папка»</translation>
    </message>
    <message>
        <source>Reserve Path:</source>
        <translation>Резервная папка:</translation>
    </message>
    <message>
        <source>Choose the reserve folder</source>
        <translation>Выбрать резервную папку</translation>
    </message>
    <message>
        <source>Opens the folder chooser and puts the chosen folder into Reserve Path</source>
        <translation>Открывает выбор папки и вписывает выбранную папку в поле «Резервная папка»</translation>
    </message>
    <message>
        <source>File Extensions To Reserving:</source>
        <translation>Расширения файлов для резервирования:</translation>
    </message>
    <message>
        <source>Reserving Interval (min):</source>
        <translation>Интервал резервирования (мин):</translation>
    </message>
    <message>
        <source>Start!</source>
        <translation>Старт!</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Opens the web site in the browser</source>
        <translation>Открывает веб-сайт в браузере</translation>
    </message>
    <message>
        <source>Copyright (c) 2009 The Zarvok developers</source>
        <translation>© 2009 Разработчики Zarvok</translation>
    </message>
    <message>
        <source>Freeware</source>
        <translation>Бесплатная программа</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Build: %1</source>
        <translation>Сборка: %1</translation>
    </message>
    <message>
        <source>Build Date: %1</source>
        <translation>Дата сборки: %1</translation>
    </message>
    <message>
        <source>Do you want to close %1?</source>
        <translation>Вы хотите закрыть %1?</translation>
    </message>
    <message>
        <source>Choose source folder</source>
        <translation>Выберите исходную папку</translation>
    </message>
    <message>
        <source>Choose reserve folder</source>
        <translation>Выберите резервную папку</translation>
    </message>
    <message>
        <source>Can not to visit Web-site</source>
        <translation>Не удалось открыть веб-сайт</translation>
    </message>
</context>
</TS>
