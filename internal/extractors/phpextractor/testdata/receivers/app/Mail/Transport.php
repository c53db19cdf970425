<?php
namespace App\Mail;

abstract class Transport
{
    protected function deliver(string $to): bool
    {
        return (bool) fsockopen($to, 25);
    }

    public function format(string $body): string
    {
        return trim($body);
    }
}
