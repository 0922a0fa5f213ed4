/*
 * Pairs mysql_thread_init and mysql_thread_end over one object's lifetime.
 */
#include "mysqlthreadguard.h"

#include <mysql.h>

MySqlThreadGuard::MySqlThreadGuard()
{
    mysql_thread_init();
}

MySqlThreadGuard::~MySqlThreadGuard()
{
    mysql_thread_end();
}
