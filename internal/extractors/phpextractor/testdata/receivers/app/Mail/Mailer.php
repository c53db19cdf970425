<?php
namespace App\Mail;

class Mailer extends Transport
{
    public function send(string $to): bool
    {
        return $this->deliver($to);
    }
}
