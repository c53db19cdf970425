module shop // the service

go 1.21
