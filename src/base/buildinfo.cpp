/*
 * Returns the build's names as string literals, which callers must not free. The organization and
 * application names also select the settings store in cfg.cpp, so changing either one leads to a
 * different store.
 */
#include "buildinfo.h"

const char *get__APP_NAME()
{
    return "ORVANTALITE";
}

const char *get__APP_ORG_NAME()
{
    return "Orvanta";
}

const char *get__APP_ORG_DOMAIN()
{
    return "orvanta.example";
}

const char *get__APP_VERSION()
{
    return "3.7.0";
}

const char *get__SVNREVISION()
{
    return "15144.20190717";
}

const char *get__LIB_GESKCAM()
{
    return "orvanta";
}

const char *get__LIB_GESKNAM()
{
    return "gesknam";
}

const char *get__GESKCAM_FUNNAME()
{
    return "Geskcam";
}

const char *get__ZEBRIN2400B()
{
    return "ZEBRIN2400B";
}

const char *get__ZEBRIN2400A()
{
    return "ZEBRIN2400A";
}

const char *get__ORLEX2400QRZ()
{
    return "ORLEX2400QRZ";
}
