<?php
echo json_encode(new \Acme\Order());
