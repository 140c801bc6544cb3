// The page sequence: the page catalogue, the current page, showing a page
// and moving between pages with Previous and Next.
#include "image/loader.h"
#include "ops/tonal.h"
#include "shell/shell.h"
#include "w16/cp1250.h"

#include <cstring>

int16_t currentPage = 1;
POINT paneOffsets[PANE_COUNT];

// Pages 4 and 7 show the same picture, and so do pages 2 and 9.
const char pageFiles[PAGE_COUNT][PAGE_FILE_CHARS] = {
    "ures.pcx",   "vurno.pcx",  "zilbet.pcx",  "repulo.pcx", "halasz.pcx",
    "korona.pcx", "repulo.pcx", "lanchid.pcx", "vurno.pcx",
};

// The texts of pages 2 and 8 end with a blank.
const char* const pageTexts[PAGE_COUNT] = {
    CP1250("Ez a bemutató a Zelkorin nevű programhoz készült, annak lehetőségeiből ad izelítőt. "
           "A program kezelése a súgó menűben található. A jobb felső mezőben mindig az eredeti "
           "az alsó mezőkben pedig a feldolgozott képek láthatóak."),
    CP1250("Előhívás\r\n\r\nAz eredeti negatív képet a programmal pozitív képpé alakíthatjuk "
           "(bal alsó kép). Ha szükséges az előhívott kép szürkeskálássá is alakítható. "
           "(jobb alsó kép) "),
    CP1250("Fényerő és kontraszt változtatása\r\n\r\nAz eredeti kép sötét, ezért fényerejét "
           "megnövelhetjük (bal alsó kép), majd a világosított kép kontrasztját is kiemelhetjük "
           "ha szükséges. (jobb alsó kép)"),
    CP1250("Tükrözés\r\n\r\nAz alábbi képeken a tükrözés eredményét mutatom be. A bal alsó kép a "
           "függőleges, a jobb alsó pedig a vízszintes tengelyre való tüközést mutatja."),
    CP1250("Elforgatás\r\n\r\nHa a kép pozícója nem megfelelő, akkor az az elforgatás menűponttal "
           "korrigálható. A bal oldali kép a legközelebbi szomszéd kiválasztása, a jobb oldali "
           "pedig a bilineáris interpoláció módszerével készült."),
    CP1250("Átméretezés\r\n\r\nA kép helyes méretűre alakításához használható az átméretezés "
           "menüpont. A képek a nagyítást mutatják be. A bal oldali a legközelebbi szomszéd "
           "kiválasztása, a jobb oldali pedig a bilineáris interpoláció módszerrel készült."),
    CP1250("Zajszűrés\r\n\r\nA kép zaját a zajszűrés menüpontban kiválasztható módszerekkel lehet "
           "csökkenteni. A baloldali kép a Gauss, a jobb oldali pedig a mediánszűrő hatását "
           "mutatja."),
    CP1250("Élkeresés és kiemelés\r\n\r\nAz alábbi képek a laplace operátorral végzett élkeresés "
           "és élkiemelés hatását mutatják. "),
    CP1250("Speciális hatások\r\n\r\nA program néhány speciális effekt elvégzésére is alkalmas. "
           "A bal oldali kép a pszeudó-plasztikus hatást, a jobb oldali a gyűrűzést mutat."),
};

void ShowPage(void) {
    // The buttons and menu items keep the page inside the catalogue; a
    // number outside it shows nothing rather than read past the tables.
    if (currentPage < 1 || currentPage > PAGE_COUNT)
        return;
    SetWindowText(pageTextBox, pageTexts[currentPage - 1]);
    if (!LoadPagePicture(pageFiles[currentPage - 1]))
        return;
    for (POINT& offset : paneOffsets)
        offset = POINT{2, 2};
    ApplyRecipe(currentPage);
}

WORD LoadPagePicture(LPCSTR fileName) {
    ReleaseImages();
    std::strncpy(sourceImage.filePath, fileName, IMAGE_PATH_CHARS - 1);
    sourceImage.filePath[IMAGE_PATH_CHARS - 1] = '\0';
    sourceImage.fileKind = FILE_KIND_PCX;
    if (!LoadImageFile(mainWindow, sourceImage, 1))
        return 0;
    if (grayDisplay)
        Grayscale(mainWindow, sourceImage);
    // The loaded picture's palette is the one realized on the screen.
    sourceImage.ownPalette = 1;
    DuplicateImage(firstResult, sourceImage);
    DuplicateImage(secondResult, sourceImage);
    return 1;
}

void UpdateNavigation(void) {
    BOOL first = currentPage == 1;
    EnableWindow(prevButton, !first);
    EnableMenuItem(mainMenu, IDM_PREVIOUS, MF_BYCOMMAND | (first ? MF_GRAYED : MF_ENABLED));
    BOOL last = currentPage == PAGE_COUNT;
    EnableWindow(nextButton, !last);
    EnableMenuItem(mainMenu, IDM_NEXT, MF_BYCOMMAND | (last ? MF_GRAYED : MF_ENABLED));
}

namespace {

// The main window clips its children, so the panes are invalidated on
// their own as well as the window.
void RepaintPanes(void) {
    InvalidateRect(sourcePane, nullptr, TRUE);
    InvalidateRect(firstPane, nullptr, TRUE);
    InvalidateRect(secondPane, nullptr, TRUE);
    InvalidateRect(mainWindow, nullptr, TRUE);
}

// Moves by step pages (-1 or +1): the buttons and menu items follow, the
// page is shown and the panes repainted.
LRESULT TurnPage(int16_t step) {
    currentPage = int16_t(currentPage + step);
    UpdateNavigation();
    ShowPage();
    RepaintPanes();
    return 0;
}

} // namespace

LRESULT PreviousPage(void) {
    return TurnPage(-1);
}

LRESULT NextPage(void) {
    return TurnPage(1);
}
