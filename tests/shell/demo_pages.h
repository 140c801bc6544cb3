// What each page of the demonstration must show, written out independently
// of the program's own tables: the text, the picture file, and for each pane
// the zelkorin operations that make its record and the point of the record
// drawn at the pane's top left corner.
#pragma once

#include <string>
#include <vector>

namespace shelltest {

// Each recipe is written out in full rather than building on another pane: page 3 repeats
// brightness=27 in its second pane before adding contrast=30. An empty list means that no
// operation is applied.
struct PaneRecipe {
    // One string is one argument, so "rotate=10,bilinear" stays a single entry, and order counts:
    // page 8 lists grayscale before its laplace convolution. Keep one pair of braces around the
    // list; with a second pair, two literals would be taken as the iterator range of a single
    // string.
    std::vector<std::string> operations; // zelkorin OPERATION arguments
    // X comes first: on page 6, 200, 100 puts column 200, row 100 of the resized record at the
    // pane's corner.
    int offsetX, offsetY;
};

// The table fills these fields by position, so swapping two of the same type would still compile
// but exchange their values.
struct PageExpectation {
    // Counts from 1 and follows the table order, so page n is at index n - 1.
    int page;
    const char* file;
    // Line breaks are CR LF, with an empty line between heading and body; page 1 has no heading.
    // The trailing spaces on pages 2 and 8 are part of the string.
    const char* text; // UTF-8
    // By the page texts, source is the upper right pane, first the lower left and second the lower
    // right.
    PaneRecipe source, first, second;
};

// The table is built on the first call and then shared, so references into it stay valid until
// static objects are destroyed at exit.
inline const std::vector<PageExpectation>& Pages() {
    static const std::vector<PageExpectation> pages = {
        {1,
         "ures.pcx",
         "Ez a bemutató a Zelkorin nevű programhoz készült, annak lehetőségeiből ad izelítőt. A "
         "program kezelése a súgó menűben található. A jobb felső mezőben mindig az eredeti az "
         "alsó mezőkben pedig a feldolgozott képek láthatóak.",
         {{}, 2, 2},
         {{}, 2, 2},
         {{}, 2, 2}},
        {2,
         "vurno.pcx",
         "Előhívás\r\n\r\nAz eredeti negatív képet a programmal pozitív képpé alakíthatjuk (bal "
         "alsó kép). Ha szükséges az előhívott kép szürkeskálássá is alakítható. (jobb alsó kép) ",
         {{"negative"}, 2, 2},
         {{}, 2, 2},
         {{"grayscale"}, 2, 2}},
        {3,
         "zilbet.pcx",
         "Fényerő és kontraszt változtatása\r\n\r\nAz eredeti kép sötét, ezért fényerejét "
         "megnövelhetjük (bal alsó kép), majd a világosított kép kontrasztját is kiemelhetjük ha "
         "szükséges. (jobb alsó kép)",
         {{}, 2, 2},
         {{"brightness=27"}, 2, 2},
         {{"brightness=27", "contrast=30"}, 2, 2}},
        {4,
         "repulo.pcx",
         "Tükrözés\r\n\r\nAz alábbi képeken a tükrözés eredményét mutatom be. A bal alsó kép a "
         "függőleges, a jobb alsó pedig a vízszintes tengelyre való tüközést mutatja.",
         {{}, 2, 2},
         {{"mirror=1"}, 2, 2},
         {{"mirror=0"}, 2, 2}},
        {5,
         "halasz.pcx",
         "Elforgatás\r\n\r\nHa a kép pozícója nem megfelelő, akkor az az elforgatás menűponttal "
         "korrigálható. A bal oldali kép a legközelebbi szomszéd kiválasztása, a jobb oldali pedig "
         "a bilineáris interpoláció módszerével készült.",
         {{}, 20, 50},
         {{"rotate=10"}, 25, 54},
         {{"rotate=10,bilinear"}, 25, 54}},
        {6,
         "korona.pcx",
         "Átméretezés\r\n\r\nA kép helyes méretűre alakításához használható az átméretezés "
         "menüpont. A képek a nagyítást mutatják be. A bal oldali a legközelebbi szomszéd "
         "kiválasztása, a jobb oldali pedig a bilineáris interpoláció módszerrel készült.",
         {{}, 2, 2},
         {{"resize=700,0,keep"}, 200, 100},
         {{"resize=700,0,keep,bilinear"}, 200, 100}},
        {7,
         "repulo.pcx",
         "Zajszűrés\r\n\r\nA kép zaját a zajszűrés menüpontban kiválasztható módszerekkel lehet "
         "csökkenteni. A baloldali kép a Gauss, a jobb oldali pedig a mediánszűrő hatását "
         "mutatja.",
         {{}, 2, 2},
         {{"convolve=gauss,16,0"}, 2, 2},
         {{"median"}, 2, 2}},
        {8,
         "lanchid.pcx",
         "Élkeresés és kiemelés\r\n\r\nAz alábbi képek a laplace operátorral végzett élkeresés és "
         "élkiemelés hatását mutatják. ",
         {{}, 2, 2},
         {{"grayscale", "convolve=laplace,1,0"}, 2, 2},
         {{"convolve=sharpen,1,0"}, 2, 2}},
        {9,
         "vurno.pcx",
         "Speciális hatások\r\n\r\nA program néhány speciális effekt elvégzésére is alkalmas. A "
         "bal "
         "oldali kép a pszeudó-plasztikus hatást, a jobb oldali a gyűrűzést mutat.",
         {{}, 2, 2},
         {{"grayscale", "convolve=emboss,1,128"}, 2, 2},
         {{"convolve=ring,-16,0"}, 2, 2}},
    };
    return pages;
}

} // namespace shelltest
