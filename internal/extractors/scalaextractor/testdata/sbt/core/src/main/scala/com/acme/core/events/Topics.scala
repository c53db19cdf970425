package com.acme.core.events

import org.apache.kafka.clients.producer.KafkaProducer

object Topics {
  val UserCreatedTopic = "users.created"
  private final val DLQ_QUEUE = "users-dlq"
  val topicName = "not-a-constant"
  val eventsTopic = s"events-${sys.env("ENV")}"
}
