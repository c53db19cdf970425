<?php

namespace App\Controller;

use Sensio\Bundle\FrameworkExtraBundle\Configuration\Route;

/**
 * @Route("/legacy")
 */
class LegacyController
{
    /**
     * @Route("/report", name="legacy_report", methods={"GET","POST"})
     */
    public function report()
    {
    }
}
