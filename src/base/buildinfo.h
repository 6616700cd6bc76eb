// Build identity: the only place where the application's names and the camera libraries' names are
// spelled.
#pragma once

const char *get__APP_NAME();
const char *get__APP_ORG_NAME();
const char *get__APP_ORG_DOMAIN();
const char *get__APP_VERSION();
const char *get__SVNREVISION();
const char *get__LIB_GESKCAM();
const char *get__LIB_GESKNAM();
const char *get__GESKCAM_FUNNAME();
const char *get__ZEBRIN2400B();
const char *get__ZEBRIN2400A();
const char *get__ORLEX2400QRZ();
