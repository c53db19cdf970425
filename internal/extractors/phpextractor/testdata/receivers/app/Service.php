<?php
namespace App;

use App\Mail\Mailer;
use App\Contracts\Clock;

class Service
{
    public function __construct(private Mailer $mailer, Audit $audit, private $db)
    {
        $this->audit = $audit;
    }

    public function run(array $users, Clock $clock): int
    {
        $sent = 0;
        foreach ($users as $user) {
            if ($user->active && $this->mailer->send($user->email)) {
                $sent++;
            }
        }
        $this->mailer->format('done');
        $this->audit->record($clock->now());
        $this->db->query('update stats');
        return $sent;
    }

    private Journal $audit;
}
