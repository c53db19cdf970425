<?php
namespace Shop\Lib;

class Money
{
    public function __construct(private int $cents)
    {
    }
}

function log_line(string $m): void
{
    error_log($m);
}
