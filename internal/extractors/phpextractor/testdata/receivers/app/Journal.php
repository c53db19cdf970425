<?php
namespace App;

class Journal
{
    public function record(int $at): void
    {
        error_log((string) $at);
    }
}
