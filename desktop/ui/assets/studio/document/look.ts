// The look record lives with the picture renderer, which the assistant's page draws with as well.
export * from "../../picture/look";
