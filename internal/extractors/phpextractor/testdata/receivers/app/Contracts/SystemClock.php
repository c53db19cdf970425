<?php
namespace App\Contracts;

class SystemClock implements Clock
{
    public function now(): int
    {
        return time();
    }
}
