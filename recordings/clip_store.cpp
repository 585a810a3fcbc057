// filled in by the clip store work
